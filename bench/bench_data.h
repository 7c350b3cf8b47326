// Inputs for the benchmarks: the real script tree, and generated texts.
#ifndef QX_BENCH_BENCH_DATA_H_
#define QX_BENCH_BENCH_DATA_H_

#include <string>
#include <vector>

#include "convert/dialect.h"
#include "text/text.h"

namespace qx::bench {

struct Script {
  std::string path;  // native path
  Bytes text;
};

// Every ".txt" file below the corpus folder (QX_CORPUS, or the shared corpus
// beside the project), read into memory. The files are only read.
const std::vector<Script>& corpusScripts();
size_t totalBytes(const std::vector<Script>& scripts);

// A text of about `bytes` bytes in which every line holds a keyword of the dialect.
Text denseText(Dialect dialect, size_t bytes);

// `lines` lines of `lineBytes` bytes each, every one holding one keyword near its end.
Text longLineText(Dialect dialect, size_t lines, size_t lineBytes);

}  // namespace qx::bench

#endif  // QX_BENCH_BENCH_DATA_H_
