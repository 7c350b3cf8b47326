// One script a run converted: the row the command line prints, the window
// lists, the journal records and a restore undoes.
#ifndef QX_RUN_RUN_ROW_H_
#define QX_RUN_RUN_ROW_H_

#include <string>

#include "text/script_encoding.h"

namespace qx {

// One converted file: its native path and its backup's, empty when none was
// made, and the encoding it was converted in and written back in.
struct RunRow {
  std::string file;
  std::string backup;
  ScriptEncoding encoding = ScriptEncoding::kGbk;
};

}  // namespace qx

#endif  // QX_RUN_RUN_ROW_H_
