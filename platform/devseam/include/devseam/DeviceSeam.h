#pragma once
// The one way every device layer of the system reaches device nodes.
//
// Each call mirrors its C library namesake (same arguments, -1 with errno on
// failure). Which target answers is chosen once per process, at first use:
//   - TAVIX_DEVICES=<dir>: the fake target over the device set <dir>;
//   - else TAVIX_MACHINE_PROFILE=<dir>: the fake target over <dir>/devices/
//     (a profile without it has no devices at all);
//   - else the real devices through the C library.
// The fake never touches a real node and never sleeps; it keeps a log of the
// requests it served, in the process and, with TAVIX_DEVICES_LOG=<file>,
// appended to that file. It reads its device set once, at the first request
// after the target is chosen, and serves every request from memory (only a
// node's medium.img is read when a block of it is asked for); a node with a
// wrong file is said once, in the log and on the console, and does not open.
//
// Requests are those of the kernel's own headers, which this header brings in
// so that callers spell them the same way.
#include <devseam/Export.h>
#include <cstddef>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <linux/hdreg.h>
#include <linux/cdrom.h>

namespace devseam {

struct DEVSEAM_EXPORT TDeviceSeam {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*stat)(const char* path, struct stat* info);
  int (*fstat)(int fd, struct stat* info);
  // Whole seconds; the fake only records the wish.
  void (*sleep)(unsigned seconds);
  // The entry names of a directory (without "." and ".."), sorted; 0, or -1
  // with errno.
  int (*listDirectory)(const char* path, std::vector<std::string>& names);
};

// The table chosen for this process.
DEVSEAM_EXPORT const TDeviceSeam& Seam();

// Shorthands for the calls of Seam().
DEVSEAM_EXPORT int Open(const char* path, int flags);
DEVSEAM_EXPORT int Close(int fd);
DEVSEAM_EXPORT int Ioctl(int fd, unsigned long request, void* arg);
DEVSEAM_EXPORT ssize_t Read(int fd, void* buffer, size_t count);
DEVSEAM_EXPORT ssize_t Write(int fd, const void* buffer, size_t count);
DEVSEAM_EXPORT int Stat(const char* path, struct stat* info);
DEVSEAM_EXPORT int Fstat(int fd, struct stat* info);
DEVSEAM_EXPORT void Sleep(unsigned seconds);
DEVSEAM_EXPORT int ListDirectory(const char* path, std::vector<std::string>& names);

// True when the fake target serves this process.
DEVSEAM_EXPORT bool IsFake();
// The device-set directory of the fake ("" for the real devices, or for a
// profile without devices/).
DEVSEAM_EXPORT std::string FakeDirectory();

// For tests: chooses the target again from the environment, forgets every
// open fake descriptor, the script cursors and the in-process request log,
// and reads the device set afresh.
DEVSEAM_EXPORT void Reset();
// The requests the fake served since the last Reset, one text each, the
// latest ones only once their texts pass kMaxRequestLogBytes: a long run
// keeps its log file whole but not every request in memory.
//   "open /dev/sg0", "open /dev/sg5 ENOENT", "close /dev/sg0",
//   "ioctl /dev/sg0 SG_IO 12 00 00 00 24 00",
//   "ioctl /dev/hda HDIO_DRIVE_CMD ec 00 00 01" (command, sector, feature, count),
//   "ioctl /dev/hda HDIO_DRIVE_TASK b0 da 00 00 4f c2 00",
//   "ioctl /dev/sg0 SG_GET_VERSION_NUM", "ioctl /dev/sg0 SG_SET_TIMEOUT 60000",
//   "write /dev/sg0 42 00 00 00 00 00 00" (sg version 2: count, command block),
//   "read /dev/sg0 36", "ioctl /dev/hdc CDROM_DISC_STATUS", "sleep 5".
DEVSEAM_EXPORT std::vector<std::string> Requests();
const size_t kMaxRequestLogBytes = 1 << 20;

} // namespace devseam
