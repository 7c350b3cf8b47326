// Speed of the converters and of the keyword test a run makes on every file.
// Run: build/bench/qx_bench (see README). Figures are bytes per second.
#include <benchmark/benchmark.h>

#include <optional>

#include "bench/bench_data.h"
#include "platform/encoding.h"
#include "platform/process.h"
#include "run/keyword_survey.h"
#include "run/keywords.h"
#include "text/keyword_set.h"
#include "text/script_encoding.h"

namespace qx::bench {
namespace {

Dialect dialectArg(const benchmark::State& state) {
  return kAllDialects[state.range(0)];
}

void setLabel(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
  state.SetLabel(std::string(dialectInfo(dialectArg(state)).id));
}

// What a run does per file: the encoding test, the keyword test (on the
// decoded text of a script that is not GBK), and conversion of the files that
// pass it.
void BM_RunFilesOfCorpus(benchmark::State& state) {
  const auto& scripts = corpusScripts();
  const Dialect dialect = dialectArg(state);
  const Text path = gbk("D:\\服务端\\Envir\\脚本.txt");
  for (auto _ : state) {
    for (const auto& s : scripts) {
      const ScriptEncoding encoding = detectScriptEncoding(s.text);
      std::optional<Text> decoded;
      if (encoding != ScriptEncoding::kGbk) decoded = decodeScript(s.text, encoding);
      const Text& text = decoded ? *decoded : s.text;
      if (!surveyScript(dialect, text).mentionsDialect) continue;
      benchmark::DoNotOptimize(makeConverter(dialect)->convert(text, path));
    }
  }
  setLabel(state, totalBytes(scripts));
}

// The converter alone on every file of the corpus, qualifying or not.
void BM_ConvertCorpus(benchmark::State& state) {
  const auto& scripts = corpusScripts();
  const Dialect dialect = dialectArg(state);
  for (auto _ : state) {
    for (const auto& s : scripts)
      benchmark::DoNotOptimize(makeConverter(dialect)->convert(s.text, "D:\\a.txt"));
  }
  setLabel(state, totalBytes(scripts));
}

// The keyword test of a run: the chosen dialect's keywords, the target's
// configuration commands and every dialect's own commands, in one pass.
void BM_KeywordTestCorpus(benchmark::State& state) {
  const auto& scripts = corpusScripts();
  const Dialect dialect = dialectArg(state);
  for (auto _ : state) {
    for (const auto& s : scripts) benchmark::DoNotOptimize(surveyScript(dialect, s.text));
  }
  setLabel(state, totalBytes(scripts));
}

// The chosen dialect's keywords alone, stopping at the first (the keyword
// test before runs looked for more): what the wider test costs beyond it.
void BM_DialectKeywordsCorpus(benchmark::State& state) {
  const auto& scripts = corpusScripts();
  const Dialect dialect = dialectArg(state);
  for (auto _ : state) {
    for (const auto& s : scripts) benchmark::DoNotOptimize(mentionsDialect(dialect, s.text));
  }
  setLabel(state, totalBytes(scripts));
}

// The encoding test alone over every file (the same for every dialect).
void BM_EncodingTestCorpus(benchmark::State& state) {
  const auto& scripts = corpusScripts();
  for (auto _ : state) {
    for (const auto& s : scripts) benchmark::DoNotOptimize(detectScriptEncoding(s.text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalBytes(scripts)));
}

// The keyword set alone over every file, with each way of filtering the
// processor has (0 portable, 1 SSSE3, 2 AVX2).
void BM_KeywordFilterCorpus(benchmark::State& state) {
  const auto filter = static_cast<KeywordSet::Filter>(state.range(1));
  if (!KeywordSet::supports(filter)) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  const auto& scripts = corpusScripts();
  const KeywordSet set(dialectKeywords(dialectArg(state)), filter);
  for (auto _ : state) {
    for (const auto& s : scripts) benchmark::DoNotOptimize(set.containsAny(s.text));
  }
  setLabel(state, totalBytes(scripts));
  state.SetLabel(std::string(dialectInfo(dialectArg(state)).id) + (state.range(1) == 0 ? " portable"
                                                                   : state.range(1) == 1
                                                                       ? " ssse3"
                                                                       : " avx2"));
}

void BM_ConvertDense(benchmark::State& state) {
  const Dialect dialect = dialectArg(state);
  const Text text = denseText(dialect, 8 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(makeConverter(dialect)->convert(text, "D:\\a.txt"));
  setLabel(state, text.size());
}

// The same text with LF line ends, as scripts from Linux machines have them.
void BM_ConvertDenseLf(benchmark::State& state) {
  const Dialect dialect = dialectArg(state);
  Text text = denseText(dialect, 8 << 20);
  std::erase(text, '\r');
  for (auto _ : state) benchmark::DoNotOptimize(makeConverter(dialect)->convert(text, "D:\\a.txt"));
  setLabel(state, text.size());
}

void BM_ConvertLongLines(benchmark::State& state) {
  const Dialect dialect = dialectArg(state);
  const Text text = longLineText(dialect, 16, 1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(makeConverter(dialect)->convert(text, "D:\\a.txt"));
  setLabel(state, text.size());
}

// Cases that would turn quadratic if a rule re-copied the text per match:
// time should double when the size doubles.
void BM_ManyExtractStrings(benchmark::State& state) {
  Text text;
  for (int64_t i = 0; i < state.range(0); ++i) text += "ExtractString t , a b\r\n";
  for (auto _ : state)
    benchmark::DoNotOptimize(makeConverter(Dialect::kEsp)->convert(text, "D:\\a.txt"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ManySplitNames(benchmark::State& state) {
  const Text name = gbk("S$分割文本1 ");
  Text text = gbk("文件_复制 a b\r\n");
  for (int64_t i = 0; i < state.range(0); ++i) {
    text += name;
    if (i % 16 == 15) text += "\r\n";
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(makeConverter(Dialect::kGt)->convert(text, "D:\\a.txt"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_OneLongLine(benchmark::State& state) {
  const Text unit = gbk("普通的文字 <$PKPOWER> DelMonHp 1 2 3 4 5 ");
  Text text;
  while (text.size() < static_cast<size_t>(state.range(0)) << 20) text += unit;
  for (auto _ : state)
    benchmark::DoNotOptimize(makeConverter(Dialect::kEsp)->convert(text, "D:\\a.txt"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_ManyExtractStrings)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManySplitNames)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneLongLine)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunFilesOfCorpus)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertCorpus)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordTestCorpus)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialectKeywordsCorpus)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodingTestCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordFilterCorpus)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertDense)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertDenseLf)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLongLines)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qx::bench

// The converters run in the allocator set up as the programs set it up.
int main(int argc, char** argv) {
  qx::tuneAllocatorForRuns();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
