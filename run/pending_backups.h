// The note of the backups a batch is about to make, kept at the top of the
// tree beside its lock file while the batch is written. A run that stops
// between making a batch's backups and replacing its scripts leaves the note
// behind; the next run that holds the tree removes, of the backups it names,
// those whose scripts were never replaced, so that no backup stays of a script
// that was not converted.
#ifndef QX_RUN_PENDING_BACKUPS_H_
#define QX_RUN_PENDING_BACKUPS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The note's name at the top of the tree. It does not end in ".txt": no walk
// takes it for a script.
inline constexpr std::string_view kPendingBackupsName = ".qxconvert.pending";

// Notes the backups (native paths below root, an absolute folder) on the disk,
// in place of any note there. False when the note could not be written.
bool notePendingBackups(const std::string& root, const std::vector<std::string>& backups);

// Forgets the note: the batch's scripts were replaced, or given up and their
// backups removed.
void clearPendingBackups(const std::string& root);

// Removes each backup the note names that is still a plain file (no link)
// named as its script's numbered backup in the same folder and holding the
// very bytes its script holds now: the script was never replaced, and the
// backup keeps nothing the script does not. Everything else the note names is
// left as it is. Then removes the note; returns how many backups went. Only
// for the holder of the tree's lock: another run's note names backups still
// being made.
size_t cleanPendingBackups(const std::string& root);

}  // namespace qx

#endif  // QX_RUN_PENDING_BACKUPS_H_
