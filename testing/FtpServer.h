#pragma once
#include <memory>
#include <string>

namespace tavixtest {

class ChildProcess;
class TempDir;

// How long a test waits for its FTP server to answer: generous, because a
// machine running many tests at once may take long to start Python and
// make the TLS key; a server that works answers at once.
const double kFtpReadySeconds = 90;
// The connect time-out the tests give their FTP clients
// (TAVIX_FTP_CONNECT_TIMEOUT): it covers the TLS handshakes and the login
// as well, which a loaded machine slows down; a closed port is still
// refused at once.
const int kFtpClientConnectSeconds = 90;

struct FtpServerOptions {
  // A login with every right on the served directory; no login when empty.
  std::string user = "tavix";
  std::string password = "secret";
  // Also accept the anonymous login (any password), with every right.
  bool anonymous = false;
  // Speak FTPS only: TLS is required on the control and the data
  // connection, with a fresh self-signed certificate for 127.0.0.1 (see
  // CertificateFile). A client that does not start TLS cannot log in.
  bool tls = false;
  // Every upload is refused with "552" as by a server without room left.
  bool full = false;
  // The server ends by itself after this long, whatever the test does.
  double lifetimeSeconds = 120;
};

// A real FTP server (Debian's pyftpdlib run by /usr/bin/python3) on
// 127.0.0.1 and a free port, serving a fresh temporary directory. It is
// stopped when the object goes away.
class FtpServer {
public:
  explicit FtpServer(const FtpServerOptions& options = FtpServerOptions());
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // False, with the reason, when the server did not greet a client within
  // kFtpReadySeconds (for example when pyftpdlib is not installed).
  bool Started() const { return fPort > 0; }
  const std::string& StartError() const { return fStartError; }
  int Port() const { return fPort; }
  // The served directory: the login directory of every user.
  const std::string& Root() const { return fRoot; }
  // The server's certificate (PEM) when `tls` is set, for the client's CA list.
  std::string CertificateFile() const;
  // The server's log (every command and reply, passwords masked).
  std::string Log() const;
  void Stop();

private:
  std::unique_ptr<TempDir> fDir;
  std::unique_ptr<ChildProcess> fChild;
  std::string fRoot;
  std::string fStartError;
  int fPort = 0;
};

// A TCP port of 127.0.0.1 on which nothing listens right now (bound and
// released again): connecting to it is refused.
int ClosedPort();

// A port of 127.0.0.1 that takes connections (the kernel completes them)
// and never says a word: a server that has stalled. Closed with the object.
class SilentServer {
public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // 0 when no port could be had.
  int Port() const { return fPort; }

private:
  int fFd = -1;
  int fPort = 0;
};

} // namespace tavixtest
