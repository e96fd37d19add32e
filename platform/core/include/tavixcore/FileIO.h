#pragma once
// The one way the system reads a whole file, writes all of a buffer,
// writes a file that must never be seen half-written and lists a directory.
//
// Every file the system reads may come from another machine or from a
// directory someone else can write to, and the program runs as root:
//  - a file is read only once it is known to be a regular file within its
//    cap, so a FIFO, a device node or a symbolic link named as a data file
//    is refused at once instead of being waited on, read for ever or
//    followed;
//  - a written file is made under a fresh name of its own (O_CREAT|O_EXCL|
//    O_NOFOLLOW), so nothing planted at a predictable name (a symbolic link
//    to some other file) is ever written through or truncated, and it is
//    renamed into place only once every byte and the close succeeded.
//
// Each job has a header of its own, for a caller that needs only the one.
#include <tavixcore/AtomicFile.h>
#include <tavixcore/FileDescriptor.h>
#include <tavixcore/FileRead.h>
#include <tavixcore/TrustedPath.h>
#include <tavixcore/WriterChecks.h>
