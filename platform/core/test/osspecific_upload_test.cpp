// The FTP transfers against a real FTP server on 127.0.0.1 that each test
// starts and stops itself.
#include <tavixcore/Console.h>
#include <tavixcore/FileDescriptor.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/FtpServer.h"
#include "testing/TempDir.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using tavixtest::FtpServer;
using tavixtest::FtpServerOptions;
using tavixtest::ReadFile;
using tavixtest::TempDir;
using tavixtest::WriteFile;

namespace {

// The file as the server stored it. Over TLS the test server may answer the
// transfer before it has closed the file, so wait (as long as the server
// is given to start) for it to reach the expected size.
std::string ArrivedFile(const std::string& path, size_t expectedSize) {
  std::string text = ReadFile(path);
  const int polls = static_cast<int>(tavixtest::kFtpReadySeconds * 20);
  for (int i = 0; i < polls && text.size() < expectedSize; ++i) {
    ::usleep(50 * 1000);
    text = ReadFile(path);
  }
  return text;
}

using tavixtest::StatusOf;

const char* const kSettingVariables[] = {"TAVIX_UPLOAD_CONFIG",
                                         "TAVIX_CURL_LIBRARY",
                                         "TAVIX_FTP_HOST",
                                         "TAVIX_FTP_PORT",
                                         "TAVIX_FTP_USER",
                                         "TAVIX_FTP_PASSWORD",
                                         "TAVIX_FTP_UPLOAD_DIR",
                                         "TAVIX_FTP_CA_FILE",
                                         "TAVIX_FTP_CONNECT_TIMEOUT",
                                         "TAVIX_FTP_RESPONSE_TIMEOUT",
                                         "no_proxy",
                                         "NO_PROXY",
                                         "ftp_proxy",
                                         "all_proxy",
                                         "ALL_PROXY"};

// The status of the TTAVIXException that `call` throws; 0 when it returns.
// The names in a directory, without "." and "..".
std::vector<std::string> EntriesOf(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (struct dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.push_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

// Every byte value, line ends of both kinds, and enough bytes for several
// blocks: a text-mode transfer or a short one shows.
std::string BinaryContent() {
  std::string bytes;
  for (int round = 0; round < 700; ++round) {
    for (int b = 0; b < 256; ++b)
      bytes.push_back(static_cast<char>((b + round) & 0xff));
    bytes += "\r\n\n\r";
  }
  return bytes;
}

class FtpTransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    for (const char* name : kSettingVariables) {
      const char* value = std::getenv(name);
      if (value)
        fSaved[name] = value;
      ::unsetenv(name);
    }
    // Only the settings of each test count, not an installed settings
    // file, and a proxy of the machine never sees these transfers.
    Set("TAVIX_UPLOAD_CONFIG", fDir.file("no-such-upload.conf"));
    Set("no_proxy", "*");
  }
  void TearDown() override {
    for (const char* name : kSettingVariables)
      ::unsetenv(name);
    for (const auto& kv : fSaved)
      ::setenv(kv.first.c_str(), kv.second.c_str(), 1);
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
  }

  static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  // Points the settings at `server` with its user and password.
  void UseServer(const FtpServer& server, const std::string& user = "tavix", const std::string& password = "secret") {
    Set("TAVIX_FTP_HOST", "127.0.0.1");
    Set("TAVIX_FTP_PORT", std::to_string(server.Port()));
    Set("TAVIX_FTP_USER", user);
    Set("TAVIX_FTP_PASSWORD", password);
    Set("TAVIX_FTP_CONNECT_TIMEOUT", std::to_string(tavixtest::kFtpClientConnectSeconds));
  }

  std::string LocalFile(const std::string& name, const std::string& content) {
    std::string path = fDir.file(name);
    EXPECT_TRUE(WriteFile(path, content));
    return path;
  }

  static std::string LogText() {
    std::string text;
    for (const ILogger::TLogEntry& entry : TRootObject::GetCoreLogger()->GetLogEntries())
      text += TLogger::SeverityName(entry.severity) + ": " + entry.message + "\n";
    return text;
  }

  TempDir fDir;
  std::map<std::string, std::string> fSaved;
};

#define ASSERT_SERVER(server) ASSERT_TRUE((server).Started()) << (server).StartError()

TEST_F(FtpTransferTest, UploadArrivesByteIdenticalInTheUploadDirectory) {
  FtpServer server;
  ASSERT_SERVER(server);
  ASSERT_EQ(0, ::mkdir((server.Root() + "/incoming").c_str(), 0755));
  UseServer(server);
  Set("TAVIX_FTP_UPLOAD_DIR", "/incoming/");
  const std::string content = BinaryContent();
  std::string path = LocalFile("SYS_42_20110302-070509.xml.gz", content);

  EXPECT_TRUE(TOSSpecific::FTPFile(path, "SYS_42_20110302-070509")) << LogText();
  std::string arrived = ReadFile(server.Root() + "/incoming/SYS_42_20110302-070509.xml.gz");
  EXPECT_EQ(content.size(), arrived.size());
  EXPECT_TRUE(arrived == content);
  // TLS was asked for first; this server has none, so the upload went plain.
  EXPECT_NE(std::string::npos, server.Log().find("<- AUTH TLS")) << server.Log();
  EXPECT_NE(std::string::npos, server.Log().find("<- STOR")) << server.Log();
}

TEST_F(FtpTransferTest, RemoteNameFollowsTheNameGiven) {
  struct Case {
    const char* localName;
    const char* name;
    const char* remoteName;
  };
  const Case cases[] = {
      {"SYS_42.xml.gz", "SYS_42", "SYS_42.xml.gz"}, // the local name keeps its extension
      {"result.bin", "upload", "upload"},           // another name is taken as it is
      {"snap.xml.xml.gz", "", "snap.xml.xml.gz"},   // no name: the local name
      {"a b#%;.xml.gz", "a b#%;", "a b#%;.xml.gz"}, // URL characters reach the server unchanged
  };
  FtpServer server;
  ASSERT_SERVER(server);
  UseServer(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localName);
    std::string content = std::string("content of ") + c.localName;
    EXPECT_TRUE(TOSSpecific::FTPFile(LocalFile(c.localName, content), c.name)) << LogText();
    EXPECT_EQ(content, ReadFile(server.Root() + "/" + c.remoteName));
  }
}

TEST_F(FtpTransferTest, SettingsFileWithAnonymousLoginAndEnvironmentOverride) {
  FtpServerOptions options;
  options.user.clear();
  options.anonymous = true;
  FtpServer server(options);
  ASSERT_SERVER(server);
  ASSERT_EQ(0, ::mkdir((server.Root() + "/drop").c_str(), 0755));
  std::string config = fDir.file("upload.conf");
  ASSERT_TRUE(WriteFile(config, "# test settings\n"
                                "host = 127.0.0.1\n"
                                "  port =  " +
                                    std::to_string(server.Port()) +
                                    "  \n"
                                    "user =\n"
                                    "upload_dir = drop\n"
                                    "connect_timeout = " +
                                    std::to_string(tavixtest::kFtpClientConnectSeconds) + "\n"));
  ASSERT_EQ(0, ::chmod(config.c_str(), 0644));
  Set("TAVIX_UPLOAD_CONFIG", config);

  EXPECT_EQ("127.0.0.1", TOSSpecific::GetFTPHostName());
  EXPECT_TRUE(TOSSpecific::FTPFile(LocalFile("r.xml.gz", "from the file"), "r")) << LogText();
  EXPECT_EQ("from the file", ReadFile(server.Root() + "/drop/r.xml.gz"));

  // The environment beats the file, also with an empty text.
  Set("TAVIX_FTP_UPLOAD_DIR", "");
  EXPECT_TRUE(TOSSpecific::FTPFile(LocalFile("s.xml.gz", "from the environment"), "s")) << LogText();
  EXPECT_EQ("from the environment", ReadFile(server.Root() + "/s.xml.gz"));
  Set("TAVIX_FTP_HOST", "localhost");
  EXPECT_EQ("localhost", TOSSpecific::GetFTPHostName());
}

std::string* gConsole = nullptr;
void CaptureConsoleLine(const std::string& text) {
  if (gConsole)
    *gConsole += text;
}

TEST_F(FtpTransferTest, UnusableSettingsFileIsNamedOnceAndTheEnvironmentStillCounts) {
  FtpServer server;
  ASSERT_SERVER(server);
  UseServer(server);
  const std::string fifo = fDir.file("fifo.conf");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  const std::string deviceLink = fDir.file("device-link.conf");
  ASSERT_EQ(0, ::symlink("/dev/null", deviceLink.c_str()));
  const std::string large = LocalFile("large.conf", std::string(64 * 1024 + 1, '#'));
  struct Case {
    const char* what;
    std::string path;
  };
  // Whoever may write the file would choose where the snapshot goes.
  const std::string writable = LocalFile("writable.conf", "upload_dir = theirs\n");
  ASSERT_EQ(0, ::chmod(writable.c_str(), 0666));
  const std::string theirs = LocalFile("theirs.conf", "upload_dir = theirs\n");
  ASSERT_EQ(0, ::chmod(theirs.c_str(), 0644));
  std::vector<Case> cases = {{"FIFO", fifo},
                             {"device", "/dev/zero"},
                             {"link to a device", deviceLink},
                             {"large", large},
                             {"writable by others", writable}};
  if (::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0)
    cases.push_back({"another user's", theirs});
  std::string console;
  gConsole = &console;
  SetConsoleWriter(CaptureConsoleLine);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.clear();
    Set("TAVIX_UPLOAD_CONFIG", c.path);
    // Neither waited on nor read for ever: the transfer goes on with the
    // environment's settings.
    const std::string name = "u" + std::to_string(n++);
    EXPECT_TRUE(TOSSpecific::FTPFile(LocalFile(name + ".xml.gz", "data"), name)) << LogText();
    EXPECT_EQ(1u, std::count(console.begin(), console.end(), '\n')) << console;
    EXPECT_NE(std::string::npos, console.find("WARNING: The upload settings file " + c.path)) << console;
    EXPECT_TRUE(::access((server.Root() + "/theirs/" + name).c_str(), F_OK) != 0) << "the file's directory was used";
  }
  SetConsoleWriter(nullptr);
  gConsole = nullptr;
}

TEST_F(FtpTransferTest, RefusedLoginFailsWithoutShowingThePassword) {
  FtpServer server;
  ASSERT_SERVER(server);
  const std::string password = "Wr0ng-Pass-7731";
  UseServer(server, "tavix", password);

  EXPECT_FALSE(TOSSpecific::FTPFile(LocalFile("r.xml.gz", "data"), "r"));
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("Error: Upload of")) << log;
  EXPECT_NE(std::string::npos, log.find("login refused")) << log;
  EXPECT_EQ(std::string::npos, log.find(password)) << log;
  EXPECT_NE(0, ::access((server.Root() + "/r.xml.gz").c_str(), F_OK));
  std::string where, cause;
  EXPECT_TRUE(TOSSpecific::GetLastTransferFailure(where, cause));
  EXPECT_EQ("ftp://127.0.0.1:" + std::to_string(server.Port()), where);
  EXPECT_EQ("login refused (530)", cause);
  // A transfer that works leaves no cause behind.
  UseServer(server);
  EXPECT_TRUE(TOSSpecific::FTPFile(LocalFile("r.xml.gz", "data"), "r")) << LogText();
  EXPECT_FALSE(TOSSpecific::GetLastTransferFailure(where, cause));
}

TEST_F(FtpTransferTest, ClosedPortIsNoConnection) {
  Set("TAVIX_FTP_HOST", "127.0.0.1");
  Set("TAVIX_FTP_PORT", std::to_string(tavixtest::ClosedPort()));
  std::string path = LocalFile("r.xml.gz", "data");
  EXPECT_EQ(TTAVIXStatusCode::eStatusConnectFailed, StatusOf([&] { TOSSpecific::FTPFile(path, "r"); }));
}

// The file the dynamic loader takes for `name`, links resolved.
std::string LoadedFileOf(const char* name) {
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  struct link_map* map = nullptr;
  std::string path;
  char* real = nullptr;
  if (handle && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
    real = ::realpath(map->l_name, nullptr);
  if (real) {
    path = real;
    std::free(real);
  }
  return path;
}

TEST_F(FtpTransferTest, UnusableLibraryIsStatus35) {
  const std::string notCurl = LocalFile("libfake.so", "not a shared library");
  // A library without the functions: the zlib every build has.
  const std::string zlib = LoadedFileOf("libz.so.1");
  ASSERT_FALSE(zlib.empty());
  const std::string zlibLink = fDir.file("libz-link.so");
  ASSERT_EQ(0, ::symlink(zlib.c_str(), zlibLink.c_str()));
  Set("TAVIX_FTP_HOST", "127.0.0.1");
  Set("TAVIX_FTP_PORT", std::to_string(tavixtest::ClosedPort()));
  std::string path = LocalFile("r.xml.gz", "data");
  for (const std::string& library : {notCurl, zlib, zlibLink}) {
    SCOPED_TRACE(library);
    Set("TAVIX_CURL_LIBRARY", library);
    EXPECT_EQ(TTAVIXStatusCode::eStatusCurlNotLoaded, StatusOf([&] { TOSSpecific::FTPFile(path, "r"); }));
  }
  // The setting is read at every call: the real library works again.
  ::unsetenv("TAVIX_CURL_LIBRARY");
  EXPECT_EQ(TTAVIXStatusCode::eStatusConnectFailed, StatusOf([&] { TOSSpecific::FTPFile(path, "r"); }));
}

// A library is code the root program runs: one that someone else could
// have put there, or could change, is not loaded. The console says why
// once, and the default library does the transfer (here: to a closed
// port, a failure of its own rather than one of loading).
TEST_F(FtpTransferTest, LibraryIsLoadedOnlyFromAFileNobodyElseCanChange) {
  Set("TAVIX_FTP_HOST", "127.0.0.1");
  Set("TAVIX_FTP_PORT", std::to_string(tavixtest::ClosedPort()));
  const std::string path = LocalFile("r.xml.gz", "data");
  const std::string groupWritable = LocalFile("libgroup.so", "not a shared library");
  ASSERT_EQ(0, ::chmod(groupWritable.c_str(), 0664));
  const std::string othersWritable = LocalFile("libothers.so", "not a shared library");
  ASSERT_EQ(0, ::chmod(othersWritable.c_str(), 0646));
  // Of a group other than root's, whose members would be others.
  const std::string shared = fDir.file("shared");
  ASSERT_EQ(0, ::mkdir(shared.c_str(), 0700));
  ASSERT_EQ(0, ::chmod(shared.c_str(), 0770));
  if (::geteuid() == 0) {
    ASSERT_EQ(0, ::chown(shared.c_str(), 0, 65534));
  }
  const std::string inShared = LocalFile("shared/libfake.so", "not a shared library");
  ASSERT_EQ(0, ::chmod(inShared.c_str(), 0644));
  const std::string linkIntoShared = fDir.file("liblink.so");
  ASSERT_EQ(0, ::symlink(inShared.c_str(), linkIntoShared.c_str()));
  const std::string directory = fDir.file("libdir.so");
  ASSERT_EQ(0, ::mkdir(directory.c_str(), 0700));
  struct Case {
    const char* what;
    std::string library;
    std::string why;
  };
  const std::string sharedWhy = "is refused: " + shared + " can be written by other users and has no sticky bit";
  std::vector<Case> cases = {
      {"a name the loader would search for", "libz.so.1", "is not an absolute path"},
      {"a missing file", fDir.file("lib/libcurl.so.4"),
       "is refused: " + fDir.file("lib") + ": No such file or directory"},
      {"a file the group can write", groupWritable, "is refused: " + groupWritable + " can be written by other users"},
      {"a file others can write", othersWritable, "is refused: " + othersWritable + " can be written by other users"},
      {"a file in a directory the group can write", inShared, sharedWhy},
      {"a link to such a file", linkIntoShared, sharedWhy},
      {"a directory", directory, "is refused: " + directory + " is not a regular file"},
  };
  // Only root can give a file to another user.
  const std::string theirs = LocalFile("libtheirs.so", "not a shared library");
  const std::string theirDir = fDir.file("theirs");
  ASSERT_EQ(0, ::mkdir(theirDir.c_str(), 0755));
  const std::string inTheirDir = LocalFile("theirs/libfake.so", "not a shared library");
  if (::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0 && ::chown(theirDir.c_str(), 65534, 65534) == 0) {
    cases.push_back({"another user's file", theirs, "is refused: " + theirs + " belongs to another user"});
    cases.push_back(
        {"a file in another user's directory", inTheirDir, "is refused: " + theirDir + " belongs to another user"});
  }
  std::string console;
  gConsole = &console;
  SetConsoleWriter(CaptureConsoleLine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set("TAVIX_CURL_LIBRARY", c.library);
    for (int time = 0; time < 2; ++time) {
      console.clear();
      EXPECT_EQ(TTAVIXStatusCode::eStatusConnectFailed, StatusOf([&] { TOSSpecific::FTPFile(path, "r"); }));
      // Once a process.
      EXPECT_EQ(time == 0 ? "WARNING: The FTP library " + c.library + " named by TAVIX_CURL_LIBRARY " + c.why +
                                "; libcurl.so.4 is used instead.\n"
                          : "",
                console);
    }
  }
  SetConsoleWriter(nullptr);
  gConsole = nullptr;
}

TEST_F(FtpTransferTest, BadLocalFileNameOrSettingIsRefusedBeforeAnyTransfer) {
  struct Case {
    const char* what;
    const char* variable; // a setting to change, or null
    const char* value;
    const char* localName; // null: a missing file
    const char* name;
    int status;
  };
  const Case cases[] = {
      {"missing file", nullptr, "", nullptr, "r", TTAVIXStatusCode::eStatusFileNotFound},
      {"directory", nullptr, "", "", "r", TTAVIXStatusCode::eStatusFileError},
      {"name with a slash", nullptr, "", "r.xml.gz", "../r", TTAVIXStatusCode::eStatusFailed},
      {"name ..", nullptr, "", "r.xml.gz", "..", TTAVIXStatusCode::eStatusFailed},
      {"name with a line end", nullptr, "", "r.xml.gz", "r\r\nDELE x", TTAVIXStatusCode::eStatusFailed},
      {"port 0", "TAVIX_FTP_PORT", "0", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
      {"port too big", "TAVIX_FTP_PORT", "65536", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
      {"port not a number", "TAVIX_FTP_PORT", "21x", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
      {"host with a path", "TAVIX_FTP_HOST", "evil.example/x", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
      {"host with a user", "TAVIX_FTP_HOST", "me@127.0.0.1", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
      {"empty host", "TAVIX_FTP_HOST", "", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
      {"user with a line end", "TAVIX_FTP_USER", "me\r\nDELE x", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
      {"timeout 0", "TAVIX_FTP_CONNECT_TIMEOUT", "0", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
      {"response timeout 0", "TAVIX_FTP_RESPONSE_TIMEOUT", "0", "r.xml.gz", "r", TTAVIXStatusCode::eStatusFailed},
  };
  LocalFile("r.xml.gz", "data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing listens there: a case that got as far as a transfer would
    // show as 34.
    Set("TAVIX_FTP_HOST", "127.0.0.1");
    Set("TAVIX_FTP_PORT", std::to_string(tavixtest::ClosedPort()));
    ::unsetenv("TAVIX_FTP_USER");
    ::unsetenv("TAVIX_FTP_CONNECT_TIMEOUT");
    if (c.variable)
      Set(c.variable, c.value);
    std::string path = c.localName ? fDir.file(c.localName) : fDir.file("missing.xml.gz");
    if (c.localName && !*c.localName)
      path = fDir.path();
    EXPECT_EQ(c.status, StatusOf([&] { TOSSpecific::FTPFile(path, c.name); }));
  }
}

TEST_F(FtpTransferTest, TlsIsUsedWhenTheServerOffersItAndItsCertificateIsChecked) {
  FtpServerOptions options;
  options.tls = true;
  FtpServer server(options);
  ASSERT_SERVER(server);
  UseServer(server);
  const std::string content = BinaryContent();
  std::string path = LocalFile("t.xml.gz", content);

  // This server refuses every login without TLS on both connections.
  Set("TAVIX_FTP_CA_FILE", server.CertificateFile());
  EXPECT_TRUE(TOSSpecific::FTPFile(path, "t")) << LogText() << server.Log();
  EXPECT_TRUE(ArrivedFile(server.Root() + "/t.xml.gz", content.size()) == content);

  // A certificate nobody vouches for stops the transfer; it never falls
  // back to plain FTP.
  ::unsetenv("TAVIX_FTP_CA_FILE");
  ::unlink((server.Root() + "/t.xml.gz").c_str());
  EXPECT_FALSE(TOSSpecific::FTPFile(path, "t"));
  EXPECT_NE(0, ::access((server.Root() + "/t.xml.gz").c_str(), F_OK));
}

TEST_F(FtpTransferTest, DownloadArrivesByteIdentical) {
  FtpServer server;
  ASSERT_SERVER(server);
  UseServer(server);
  ASSERT_EQ(0, ::mkdir((server.Root() + "/mirelle").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((server.Root() + "/mirelle/sorvane").c_str(), 0755));
  const std::string content = BinaryContent();
  ASSERT_TRUE(WriteFile(server.Root() + "/mirelle/sorvane/index.xml", content));
  std::string local = fDir.file("tavix_kq_index.xml");
  // By its path, and by its name in a directory opened before, which is
  // where the file goes even when that directory's path leads elsewhere
  // by then.
  for (bool through : {false, true}) {
    SCOPED_TRACE(through ? "through a directory descriptor" : "by path");
    ASSERT_TRUE(WriteFile(local, "an earlier copy"));
    TempDir elsewhere;
    const std::string moved = elsewhere.file("moved");
    if (through) {
      const TFileDescriptor dir(::open(fDir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_EQ(0, ::rename(fDir.path().c_str(), moved.c_str()));
      ASSERT_EQ(0, ::mkdir(fDir.path().c_str(), 0700));
      EXPECT_TRUE(
          TOSSpecific::FTPFileFromQORVAt(dir.get(), fDir.path(), "tavix_kq_index.xml", "/mirelle/sorvane/index.xml"))
          << LogText();
      EXPECT_EQ(std::vector<std::string>(), EntriesOf(fDir.path()));
      ASSERT_EQ(0, ::rmdir(fDir.path().c_str()));
      ASSERT_EQ(0, ::rename(moved.c_str(), fDir.path().c_str()));
    } else {
      EXPECT_TRUE(TOSSpecific::FTPFileFromQORV(local, "/mirelle/sorvane/index.xml")) << LogText();
    }
    EXPECT_TRUE(ReadFile(local) == content);
    struct stat st;
    ASSERT_EQ(0, ::stat(local.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777);
    // Only the fetched file is left: no partial copy beside it.
    EXPECT_EQ(std::vector<std::string>{"tavix_kq_index.xml"}, EntriesOf(fDir.path()));
  }
}

TEST_F(FtpTransferTest, DownloadReplacesALinkInsteadOfWritingThroughIt) {
  FtpServer server;
  ASSERT_SERVER(server);
  UseServer(server);
  ASSERT_TRUE(WriteFile(server.Root() + "/index.xml", "fetched"));
  std::string victim = LocalFile("victim", "must stay");
  std::string local = fDir.file("tavix_kq_index.xml");
  ASSERT_EQ(0, ::symlink(victim.c_str(), local.c_str()));

  EXPECT_TRUE(TOSSpecific::FTPFileFromQORV(local, "index.xml")) << LogText();
  EXPECT_EQ("must stay", ReadFile(victim));
  struct stat st;
  ASSERT_EQ(0, ::lstat(local.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("fetched", ReadFile(local));
}

TEST_F(FtpTransferTest, FailedDownloadReturnsFalseAndKeepsTheLocalFile) {
  FtpServer server;
  ASSERT_SERVER(server);
  struct Case {
    const char* what;
    const char* variable;
    std::string value;
    const char* remotePath;
  };
  // Beside, not in, the directory of the download.
  TempDir libraries;
  const std::string notALibrary = libraries.file("none.so");
  ASSERT_TRUE(WriteFile(notALibrary, "not a shared library"));
  const Case cases[] = {
      {"missing remote file", nullptr, "", "/mirelle/sorvane/index.xml"},
      {"closed port", "TAVIX_FTP_PORT", std::to_string(tavixtest::ClosedPort()), "index.xml"},
      {"library not loadable", "TAVIX_CURL_LIBRARY", notALibrary, "index.xml"},
      {"wrong password", "TAVIX_FTP_PASSWORD", "nope", "index.xml"},
      {"a directory as remote path", nullptr, "", "/mirelle/"},
  };
  ASSERT_TRUE(WriteFile(server.Root() + "/index.xml", "fetched"));
  std::string local = LocalFile("kept.xml", "an earlier copy");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseServer(server);
    ::unsetenv("TAVIX_CURL_LIBRARY");
    if (c.variable)
      Set(c.variable, c.value);
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    EXPECT_FALSE(TOSSpecific::FTPFileFromQORV(local, c.remotePath));
    EXPECT_NE(std::string::npos, LogText().find("Error: ")) << LogText();
    EXPECT_EQ("an earlier copy", ReadFile(local));
  }
  EXPECT_EQ(std::vector<std::string>{"kept.xml"}, EntriesOf(fDir.path()));
}

TEST_F(FtpTransferTest, DownloadPastTheCapIsStoppedAndLeavesNothing) {
  FtpServer server;
  ASSERT_SERVER(server);
  UseServer(server);
  // Synthetic: a sparse file of the cap and of one byte more (zeros).
  struct Case {
    const char* name;
    uint64_t size;
    bool fetched;
  };
  const Case cases[] = {{"at-cap.xml", TOSSpecific::kMaxDownloadBytes, true},
                        {"past-cap.xml", TOSSpecific::kMaxDownloadBytes + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string served = server.Root() + "/" + c.name;
    ASSERT_TRUE(WriteFile(served, ""));
    ASSERT_EQ(0, ::truncate(served.c_str(), static_cast<off_t>(c.size)));
    const std::string local = fDir.file(c.name);
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    EXPECT_EQ(c.fetched, TOSSpecific::FTPFileFromQORV(local, c.name)) << LogText();
    struct stat st;
    if (c.fetched) {
      ASSERT_EQ(0, ::stat(local.c_str(), &st));
      EXPECT_EQ(static_cast<off_t>(c.size), st.st_size);
      ::unlink(local.c_str());
    } else {
      EXPECT_NE(std::string::npos, LogText().find("is larger than 33554432 bytes")) << LogText();
    }
    // No partial copy stays beside the local path.
    EXPECT_EQ(std::vector<std::string>{}, EntriesOf(fDir.path()));
  }
}

TEST_F(FtpTransferTest, HostNameSettingAndInstalledDefaults) {
  // No settings file: the placeholder, a name that can never resolve to a
  // stranger's machine.
  EXPECT_EQ("ftp.qorv.example", TOSSpecific::GetFTPHostName());

  // The installed file holds the same defaults and no password.
  std::string installed = std::string(TAVIX_DIST_DIR) + "/data/upload.conf";
  Set("TAVIX_UPLOAD_CONFIG", installed);
  EXPECT_EQ("ftp.qorv.example", TOSSpecific::GetFTPHostName());
  EXPECT_EQ("", LogText());
  std::string text = ReadFile(installed);
  EXPECT_NE(std::string::npos, text.find("\npassword =\n")) << text;

  // A line that is not a setting is named by its number only: it may be a
  // password typed without "=".
  std::string config = fDir.file("upload.conf");
  ASSERT_TRUE(WriteFile(config, "host = example.test\npassword Sec-9931\ncolour = blue\n"));
  ASSERT_EQ(0, ::chmod(config.c_str(), 0644));
  Set("TAVIX_UPLOAD_CONFIG", config);
  EXPECT_EQ("example.test", TOSSpecific::GetFTPHostName());
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("line 2")) << log;
  EXPECT_NE(std::string::npos, log.find("line 3")) << log;
  EXPECT_EQ(std::string::npos, log.find("Sec-9931")) << log;
}

} // namespace
