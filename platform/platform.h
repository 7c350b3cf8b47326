// The platform layer: everything that differs between operating systems, and
// the only code that includes the system's headers. Each concern has a header
// of its own; this one brings them all in for a caller that uses most of them.
//
//   system_error.h  why a call failed, and its words for people
//   encoding.h      GBK and UTF-8 (the code-page conversions the system offers)
//   files.h         reading, atomic replacement, backups, stamps, attributes
//   folders.h       folder handles, listings, the lock on a converted tree
//   paths.h         native paths and the game server's GBK paths
//   process.h       arguments, standard streams, the allocator, other programs
//   terminal.h      what the standard streams go to
//   user_folders.h  the user's own folders (the run history), made and listed
//
// The layer is the lowest one: it includes no other folder of the program.
#ifndef QX_PLATFORM_PLATFORM_H_
#define QX_PLATFORM_PLATFORM_H_

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/terminal.h"
#include "platform/user_folders.h"

#endif  // QX_PLATFORM_PLATFORM_H_
