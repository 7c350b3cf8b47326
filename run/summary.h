// The sentences that sum up a run and a restore, written once for the command
// line and the window. Each speaks in its own punctuation: the command line in
// ASCII (a log collected from it stays plain text), the window in Chinese, as
// its other captions.
#ifndef QX_RUN_SUMMARY_H_
#define QX_RUN_SUMMARY_H_

#include <cstdint>
#include <string>

#include "run/run.h"

namespace qx {

// Who a sentence is for.
enum class Voice { kCommandLine, kWindow };

// The last line of a run, or of a dry run (the window's preview): what it
// checked, converted, failed at and warned of.
std::string runSummary(const RunCounts& counts, bool dryRun, Voice voice);

// The last line of a restore: how many files it restored and how many failed.
std::string restoreSummary(uint64_t restored, uint64_t failed, Voice voice);

}  // namespace qx

#endif  // QX_RUN_SUMMARY_H_
