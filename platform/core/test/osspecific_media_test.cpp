// Removable media and the console programs (viewer, shell).
//
// Real mounting is not tested here: a test must never mount anything on the
// machine it runs on. The media are a directory stand-in (TAVIX_MEDIA_ROOT)
// or a fake /sys/block tree (TAVIX_SYSFS_BLOCK); of the real mount path only
// the refusals that come before any mount(2) call are exercised.
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/TempDir.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using tavixtest::ReadFile;
using tavixtest::TempDir;
using tavixtest::WriteFile;

namespace {

using tavixtest::StatusOf;

// The environment variables that these tests set or that could steer the calls under test. The
// fixture clears and restores exactly these, so a test that sets another one must add it here or
// it leaks into later tests.
const char* const kVariables[] = {"TAVIX_MEDIA_ROOT", "TAVIX_SYSFS_BLOCK", "TAVIX_EDITOR", "EDITOR", "SHELL",
                                  "TAVIX_TEST_RECORD"};

// Makes a directory with its missing parents. Starting at 1 skips the leading "/": for "/a/b" it
// makes "/a" at index 2 and "/a/b" at index 4. What exists already is accepted, so calls may share
// parents. The order of the two tests matters, as the end of the string has to be recognised
// before path[at] is looked at.
bool MakeDirs(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at)
    if (at == path.size() || path[at] == '/')
      if (::mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST)
        return false;
  return true;
}

// Gives each test an environment without the variables above and an empty core log, and puts the
// caller's environment back afterwards.
class OSSpecificEnvTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The logger is set up before the core logger is asked for its entries.
    TLogger::Initialize();
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    for (const char* name : kVariables) {
      // The value is copied into fSaved before unsetenv, which may invalidate the pointer that
      // getenv returned.
      const char* value = std::getenv(name);
      if (value)
        fSaved[name] = value;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // All are removed first: a variable that the test set but that was unset before has no entry
    // in fSaved and would otherwise remain.
    for (const char* name : kVariables)
      ::unsetenv(name);
    for (const auto& kv : fSaved)
      ::setenv(kv.first.c_str(), kv.second.c_str(), 1);
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
  }
  static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  // The severity must match exactly; the text need only contain the part.
  static bool Logged(ILogger::ETAVIXLogSeverity severity, const std::string& part) {
    for (const ILogger::TLogEntry& entry : TRootObject::GetCoreLogger()->GetLogEntries())
      if (entry.severity == severity && entry.message.find(part) != std::string::npos)
        return true;
    return false;
  }

  TempDir fDir;
  // Holds only the variables that were set before the test; a missing entry means unset, which
  // differs from an empty value.
  std::map<std::string, std::string> fSaved;
};

// ---- Media through the directory stand-in --------------------------------

typedef OSSpecificEnvTest MediaTest;

TEST_F(MediaTest, StandInListsSubdirectoriesAndMountsWithoutMounting) {
  std::string root = fDir.file("media");
  // usb-b is made before usb-a so that the sorted list below cannot come from the order of
  // creation. The plain file and the link to a directory beside them must not be listed.
  ASSERT_TRUE(MakeDirs(root + "/usb-b") && MakeDirs(root + "/usb-a") && MakeDirs(fDir.file("elsewhere")));
  ASSERT_TRUE(WriteFile(root + "/note.txt", "not a medium"));
  ASSERT_EQ(0, ::symlink(fDir.file("elsewhere").c_str(), (root + "/link").c_str()));
  Set("TAVIX_MEDIA_ROOT", root);

  TOSSpecific::TMediaList media = TOSSpecific::EnumerateRemovableMedia(boost::shared_ptr<ICIMNamespace>());
  // Each medium is a pair: the device to pass to MountDevice, here the full path, and the label
  // shown for it, here the directory name.
  TOSSpecific::TMediaList expected = {{root + "/usb-a", "usb-a"}, {root + "/usb-b", "usb-b"}};
  EXPECT_EQ(expected, media);

  std::string mountPoint = TOSSpecific::MountDevice(media[1].first);
  EXPECT_EQ(root + "/usb-b", mountPoint);
  std::string source = fDir.file("r.xml.gz");
  ASSERT_TRUE(WriteFile(source, "result"));
  TOSSpecific::FileCopy(source, mountPoint + "/r.xml.gz");
  // The caller hands back the prefix it copied to, with its "/".
  TOSSpecific::UnmountDevice(media[1].first, mountPoint + "/");
  EXPECT_EQ("result", ReadFile(root + "/usb-b/r.xml.gz"));
}

TEST_F(MediaTest, StandInFailures) {
  std::string root = fDir.file("media");
  ASSERT_TRUE(MakeDirs(root));
  ASSERT_TRUE(WriteFile(root + "/file", "x"));
  Set("TAVIX_MEDIA_ROOT", root);

  // A root that holds only a file has no media, which is an empty list and no error.
  EXPECT_TRUE(TOSSpecific::EnumerateRemovableMedia(boost::shared_ptr<ICIMNamespace>()).empty());
  // A path that is gone and one that is no directory give different statuses; unmounting a missing
  // one is a file error too.
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileNotFound, StatusOf([&] { TOSSpecific::MountDevice(root + "/gone"); }));
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, StatusOf([&] { TOSSpecific::MountDevice(root + "/file"); }));
  EXPECT_EQ(TTAVIXStatusCode::eStatusFileError,
            StatusOf([&] { TOSSpecific::UnmountDevice(root + "/gone", root + "/gone/"); }));

  // A root that does not exist still gives an empty list, but with a warning that names it.
  Set("TAVIX_MEDIA_ROOT", fDir.file("no-such-dir"));
  EXPECT_TRUE(TOSSpecific::EnumerateRemovableMedia(boost::shared_ptr<ICIMNamespace>()).empty());
  EXPECT_TRUE(Logged(ILogger::eWarning, "no-such-dir"));
}

// ---- Media of a fake /sys/block ------------------------------------------

struct TDisk {
  // The name as sysfs has it, where "!" stands for a "/" of the device name: "cciss!c0d0" is
  // /dev/cciss/c0d0.
  const char* name;
  const char* removable;
  const char* ro;
  // Sysfs counts in sectors of 512 bytes, whatever the block size of the device.
  const char* size;
  const char* vendor; // null: no device attributes
  const char* model;
  std::vector<std::pair<const char*, const char*>> partitions; // name, size
};

TEST_F(MediaTest, BlockDevicesThatAreRemovableWritableAndHoldAMedium) {
  // Three disks yield a medium: sdb through its first partition, sdc and cciss!c0d0 as whole
  // disks. The others fail on one property each: not removable, size 0 or read-only.
  const TDisk disks[] = {
      {"sda", "0", "0", "976773168", "ATA     ", "INTERNAL DISK", {{"sda1", "1000"}}}, // fixed disk
      {"sdb", "1", "0", "15630336", "Kingstar", "DataStick 3.0  ", {{"sdb1", "15628288"}, {"sdb2", "0"}}},
      {"sdc", "1", "0", "2048000", nullptr, nullptr, {}},        // no partition table
      {"sdd", "1", "0", "0", "Cardrdr", "SD", {}},               // no card in the reader
      {"sr0", "1", "1", "1000000", "Optix", "DVD-RW", {}},       // read-only
      {"cciss!c0d0", "1", "0", "4000", "Vend\x01", "M\xff", {}}, // odd name and texts
      {"loop0", "0", "0", "2048", nullptr, nullptr, {}},
  };
  std::string sys = fDir.file("block");
  for (const TDisk& d : disks) {
    std::string base = sys + "/" + d.name;
    ASSERT_TRUE(MakeDirs(base));
    ASSERT_TRUE(WriteFile(base + "/removable", std::string(d.removable) + "\n"));
    ASSERT_TRUE(WriteFile(base + "/ro", std::string(d.ro) + "\n"));
    ASSERT_TRUE(WriteFile(base + "/size", std::string(d.size) + "\n"));
    // Without the device directory there is no vendor or model to read, and the label falls back
    // to "Removable disk".
    if (d.vendor) {
      ASSERT_TRUE(MakeDirs(base + "/device"));
      ASSERT_TRUE(WriteFile(base + "/device/vendor", std::string(d.vendor) + "\n"));
      ASSERT_TRUE(WriteFile(base + "/device/model", std::string(d.model) + "\n"));
    }
    for (const auto& p : d.partitions) {
      ASSERT_TRUE(MakeDirs(base + "/" + p.first));
      // A partition directory carries this file, as in the real sysfs; the queue directory made
      // below lacks it.
      ASSERT_TRUE(WriteFile(base + "/" + p.first + "/partition", "1\n"));
      ASSERT_TRUE(WriteFile(base + "/" + p.first + "/size", std::string(p.second) + "\n"));
    }
  }
  ASSERT_TRUE(MakeDirs(sys + "/sdb/queue")); // an attribute directory, not a partition
  Set("TAVIX_SYSFS_BLOCK", sys + "/");

  // The sizes are decimal: 15628288 sectors of 512 bytes are 8001683456 bytes, shown as 8.0 GB.
  // Padding blanks of vendor and model are dropped. The control byte 1 becomes its visible symbol,
  // and the byte FF is read as Latin-1 and written as UTF-8. A partition of size 0 is left out,
  // and sdb itself is not listed beside its partition.
  TOSSpecific::TMediaList expected = {
      {"/dev/cciss/c0d0", "Vend\xe2\x90\x81 M\xc3\xbf /dev/cciss/c0d0 (2.0 MB)"},
      {"/dev/sdb1", "Kingstar DataStick 3.0 /dev/sdb1 (8.0 GB)"},
      {"/dev/sdc", "Removable disk /dev/sdc (1.0 GB)"},
  };
  EXPECT_EQ(expected, TOSSpecific::EnumerateRemovableMedia(boost::shared_ptr<ICIMNamespace>()));

  // A missing tree means no media and does not throw.
  Set("TAVIX_SYSFS_BLOCK", fDir.file("none"));
  EXPECT_TRUE(TOSSpecific::EnumerateRemovableMedia(boost::shared_ptr<ICIMNamespace>()).empty());
}

TEST_F(MediaTest, RealMountAndUnmountRefuseWhatIsNotTheirs) {
  // Every case is refused before mount(2) or umount2(2) is called.
  struct Case {
    const char* device;
    int status;
  };
  // The ".." row begins with /dev/ and so passes a mere prefix check; a path that does not exist
  // has its own status.
  const Case mounts[] = {
      {"/etc/passwd", TTAVIXStatusCode::eStatusFileError},        // not under /dev/
      {"/dev/null", TTAVIXStatusCode::eStatusFileError},          // not a block device
      {"/dev/../etc/passwd", TTAVIXStatusCode::eStatusFileError}, // leaves /dev/
      {"/dev/tavix-no-such-device", TTAVIXStatusCode::eStatusFileNotFound},
  };
  for (const Case& c : mounts) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(c.status, StatusOf([&] { TOSSpecific::MountDevice(c.device); }));
  }
  // Only a direct child of /tmp with the prefix and something after it could be a mount point made
  // here. The list tries the bare prefix, a directory below such a child and a ".." path that
  // starts like one.
  const char* const notOurs[] = {
      "/", "/home", "/tmp", "/tmp/tavix-media-", "/tmp/tavix-media-x/sub", "/tmp/tavix-media-x/../../home", ""};
  for (const char* mountPoint : notOurs) {
    SCOPED_TRACE(mountPoint);
    EXPECT_EQ(TTAVIXStatusCode::eStatusFileError,
              StatusOf([&] { TOSSpecific::UnmountDevice("/dev/sdz1", mountPoint); }));
  }
}

// ---- Viewer and shell ------------------------------------------------------

typedef OSSpecificEnvTest ConsoleProgramTest;

// A program that writes its arguments, one a line, to $TAVIX_TEST_RECORD.
std::string RecorderScript(const TempDir& dir, const std::string& extra = "") {
  // The quoted "$@" keeps an argument with blanks on one line, and ">" empties the record on each
  // run, so it shows the last run only. Commands in `extra` run after the arguments are written.
  std::string path = dir.file("recorder");
  // EXPECT and not ASSERT, because the fatal form works only in functions returning void.
  EXPECT_TRUE(WriteFile(path, "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$TAVIX_TEST_RECORD\"\n" +
                                  extra));
  EXPECT_EQ(0, ::chmod(path.c_str(), 0755));
  return path;
}

TEST_F(ConsoleProgramTest, ViewerGetsThePathAsOneArgumentWithoutAShell) {
  std::string recorder = RecorderScript(fDir);
  std::string record = fDir.file("record");
  Set("TAVIX_TEST_RECORD", record);
  struct Case {
    const char* tavixEditor; // null: unset
    const char* editor;
    std::string path;
    std::string expected;
  };
  // A shell would split this name at the blank, run the touch command and expand the star; passed
  // directly, it stays one argument.
  const std::string odd = fDir.file("a b;$(touch pwned)'\"*.txt");
  // The setting is split at blanks and a double blank adds no empty argument, so the first row
  // gives two options and then the path. A relative path starting with "-" gets "./" in front so
  // that the viewer cannot take it for an option; an absolute one needs nothing.
  const Case cases[] = {
      {"RECORDER --readonly  -n", nullptr, odd, "--readonly\n-n\n" + odd + "\n"},
      {nullptr, "RECORDER", "report.txt", "report.txt\n"}, // $EDITOR when no setting
      {"RECORDER", "/bin/false", "-x.txt", "./-x.txt\n"},  // the setting wins; no option
      {"   ", "RECORDER", "/abs/-x.txt", "/abs/-x.txt\n"}, // a blank setting counts as none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::unsetenv("TAVIX_EDITOR");
    ::unsetenv("EDITOR");
    // Puts the script's path in place of the eight letters of RECORDER and leaves other values as
    // they are. As the setting is split at blanks, the temporary path must contain none.
    auto fill = [&](const char* value) {
      std::string text = value;
      std::string::size_type at = text.find("RECORDER");
      if (at != std::string::npos)
        text.replace(at, 8, recorder);
      return text;
    };
    if (c.tavixEditor)
      Set("TAVIX_EDITOR", fill(c.tavixEditor));
    if (c.editor)
      Set("EDITOR", fill(c.editor));
    ::unlink(record.c_str());
    // The record is read straight after this call, so the launch has to wait for the viewer to
    // end. The old record was removed just before, so a viewer that never ran cannot pass with it.
    TOSSpecific::LaunchTextEditor(c.path);
    EXPECT_EQ(c.expected, ReadFile(record));
  }
  // The command in the odd name would have left this file in the working directory or in the
  // temporary one.
  EXPECT_NE(0, ::access("pwned", F_OK));
  EXPECT_NE(0, ::access(fDir.file("pwned").c_str(), F_OK));
}

TEST_F(ConsoleProgramTest, ProgramThatCannotStartIsReportedAndReturns) {
  Set("TAVIX_EDITOR", fDir.file("no-such-viewer"));
  // A failed start is logged and the call returns normally; an exception here would end the test.
  TOSSpecific::LaunchTextEditor(fDir.file("x.txt"));
  EXPECT_TRUE(Logged(ILogger::eError, "Cannot start the viewer"));
  Set("SHELL", fDir.file("no-such-shell"));
  TOSSpecific::LaunchCommandShell();
  EXPECT_TRUE(Logged(ILogger::eError, "Cannot start the command shell"));
}

TEST_F(ConsoleProgramTest, ShellRunsAndCtrlCReachesItNotTheCaller) {
  // The shell stand-in interrupts its parent as Ctrl-C on the terminal
  // would; this test process survives that only if it ignores the signal
  // while the shell runs.
  std::string shell = RecorderScript(fDir, "kill -INT $PPID\nkill -QUIT $PPID\necho done >> \"$TAVIX_TEST_RECORD\"\n");
  std::string record = fDir.file("record");
  Set("TAVIX_TEST_RECORD", record);
  Set("SHELL", shell);
  // With a null new action, sigaction only reads the current one; it is compared with the state
  // after the launch.
  struct sigaction before;
  ASSERT_EQ(0, ::sigaction(SIGINT, nullptr, &before));

  TOSSpecific::LaunchCommandShell();
  // The script got no arguments, so the loop left an empty record and "done" is its only line.
  EXPECT_EQ("done\n", ReadFile(record));
  struct sigaction after;
  ASSERT_EQ(0, ::sigaction(SIGINT, nullptr, &after));
  EXPECT_EQ(before.sa_handler, after.sa_handler);
}

TEST_F(ConsoleProgramTest, DefaultShellIsBinSh) {
  // /bin/sh reading an empty standard input ends at once.
  int devNull = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(devNull, 0);
  // A second descriptor keeps the original input open while /dev/null takes its number, so it can
  // be put back afterwards.
  int saved = ::dup(STDIN_FILENO);
  ::dup2(devNull, STDIN_FILENO);
  ::close(devNull);
  // SetUp removed SHELL, so the fallback is used. The child inherits descriptor 0 and finds end of
  // input at once, so the test does not wait for a keyboard.
  TOSSpecific::LaunchCommandShell();
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_FALSE(Logged(ILogger::eError, "Cannot start"));
}

} // namespace
