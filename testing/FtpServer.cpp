/*
 * Gives tests local FTP endpoints on the loopback address: a working server, a port with nobody
 * listening, and a server that connects but never speaks. The working one is a Python script
 * written to a temporary directory and run as a child process; it reports its port on standard
 * output, and the constructor then connects as a client before it publishes the port. Stop ends
 * the child, and the destructor calls it too.
 */
#include "testing/FtpServer.h"

#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavixtest {

namespace {

// The arguments are positional and must match the order of `child.argv` in the FtpServer
// constructor. The first output line is the protocol with the test: "READY" with the port, or
// "UNAVAILABLE" with the reason when a Python module cannot be imported. Port 0 in the bind lets
// the system pick a free one, so several servers can run side by side. The timer ends the process
// after its lifetime even if nobody stops it. With TLS on, the key and certificate are made before
// READY is printed, so the certificate file exists once the server has started.
const char kServerScript[] = R"PY(
import os, sys, threading, logging
root, logpath, user, password, anonymous, tls, full, lifetime = sys.argv[1:9]
try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    if tls == "1":
        from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler
        from OpenSSL import crypto
except Exception as e:
    print("UNAVAILABLE", e, flush=True)
    sys.exit(2)
import warnings
warnings.simplefilter("ignore")
logging.basicConfig(filename=logpath, level=logging.DEBUG)
authorizer = DummyAuthorizer()
if user:
    authorizer.add_user(user, password, root, perm="elradfmwMT")
if anonymous == "1":
    authorizer.add_anonymous(root, perm="elradfmwMT")
handler = FTPHandler
if tls == "1":
    here = os.path.dirname(logpath)
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.set_version(2)
    cert.set_serial_number(1)
    cert.get_subject().CN = "127.0.0.1"
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(86400)
    cert.add_extensions([
        crypto.X509Extension(b"subjectAltName", False, b"IP:127.0.0.1"),
        crypto.X509Extension(b"basicConstraints", True, b"CA:TRUE")])
    cert.sign(key, "sha256")
    with open(os.path.join(here, "key.pem"), "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    with open(os.path.join(here, "cert.pem"), "wb") as f:
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    # pyftpdlib closes a TLS data connection whose client starts the
    # handshake before it sends the transfer command, as libcurl does.
    class DataHandler(TLS_DTPHandler):
        def readable(self):
            if self._ssl_accepting or self._ssl_want_read:
                return True
            if self._ssl_established and not self.receive and not self._initialized:
                return False
            return super().readable()
    handler = TLS_FTPHandler
    handler.dtp_handler = DataHandler
    handler.certfile = os.path.join(here, "cert.pem")
    handler.keyfile = os.path.join(here, "key.pem")
    handler.tls_control_required = True
    handler.tls_data_required = True
if full == "1":
    class FullHandler(handler):
        def ftp_STOR(self, file, mode="w"):
            self.respond("552 Requested file action aborted. Exceeded storage allocation.")
    handler = FullHandler
handler.authorizer = authorizer
handler.timeout = 30
# A refused login is answered at once, not after the usual pause.
handler.auth_failed_timeout = 0.05
server = FTPServer(("127.0.0.1", 0), handler)
stopper = threading.Timer(float(lifetime), lambda: os._exit(3))
stopper.daemon = True
stopper.start()
print("READY", server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

// Whether a client connecting to 127.0.0.1:`port` is greeted ("220 ...")
// before `deadline`: the server's loop runs, not only its socket.
bool Greets(int port, double deadline, std::string* why) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    *why = "no socket";
    return false;
  }
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  std::string greeting;
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    *why = std::string("connect: ") + std::strerror(errno);
  } else {
    // A greeting is one short line; more than this is not an FTP server.
    const size_t kGreetingCap = 4096;
    // Ends at a full line, the size cap, the deadline, or when the peer closes. The cap is checked
    // before a read of up to 256 bytes, so the text may end slightly longer than it.
    while (greeting.find('\n') == std::string::npos && greeting.size() < kGreetingCap) {
      const double left = deadline - SteadyNow();
      if (left <= 0)
        break;
      struct pollfd p = {fd, POLLIN, 0};
      // The 1 added makes up for truncation: with 0.0004 seconds left the product is cut to 0, and
      // poll would return at once and spin until the deadline.
      const int ready = ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
      // An interrupted poll is repeated with the time left worked out anew, so signals do not
      // extend the wait.
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0)
        break;
      char chunk[256];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0)
        break;
      greeting.append(chunk, static_cast<size_t>(n));
    }
    *why = "greeting: '" + greeting + "'";
  }
  ::close(fd);
  // A failed connect leaves the greeting empty, which compares unequal and gives false. `why` is
  // written on success as well, so only the result tells the outcome.
  return greeting.compare(0, 3, "220") == 0;
}

} // namespace

// Does not throw for a server that fails to start: each such return leaves a reason in
// `fStartError` and skips setting `fPort`.
FtpServer::FtpServer(const FtpServerOptions& options) : fDir(new TempDir) {
  fRoot = fDir->file("root");
  ::mkdir(fRoot.c_str(), 0755);
  if (!WriteFile(fDir->file("server.py"), kServerScript)) {
    fStartError = "cannot write the server script";
    return;
  }
  ChildOptions child;
  child.argv = {"/usr/bin/python3",
                fDir->file("server.py"),
                fRoot,
                fDir->file("server.log"),
                options.user,
                options.password,
                options.anonymous ? "1" : "0",
                options.tls ? "1" : "0",
                options.full ? "1" : "0",
                std::to_string(options.lifetimeSeconds)};
  child.env["PYTHONDONTWRITEBYTECODE"] = "1";
  fChild.reset(new ChildProcess(child));
  if (!fChild->Started()) {
    fStartError = fChild->StartError();
    return;
  }
  // Taken before the wait for the first line, so that wait and the greeting check share one time
  // budget instead of getting one each.
  const double deadline = SteadyNow() + kFtpReadySeconds;
  // Waits for any complete line, not for READY, so an UNAVAILABLE answer is reported at once and
  // not after the full time.
  if (!fChild->WaitForOutput("\n", kFtpReadySeconds)) {
    fStartError = "no answer from the server: " + fChild->Output() + fChild->ErrorOutput();
    return;
  }
  std::string line = fChild->Output();
  if (line.compare(0, 6, "READY ") != 0) {
    fStartError = "server did not start: " + line + fChild->ErrorOutput();
    return;
  }
  // Skips the 6 characters of "READY "; atoi stops at the line end, so "READY 40211" gives 40211,
  // and text without a number gives 0 and is refused below.
  const int port = std::atoi(line.c_str() + 6);
  if (port <= 0) {
    fStartError = "server gave no port: " + line;
    return;
  }
  std::string why;
  if (!Greets(port, deadline, &why)) {
    fStartError = "the server on port " + std::to_string(port) + " greets no client: " + why;
    return;
  }
  // Set last, once a client has been greeted.
  fPort = port;
}

FtpServer::~FtpServer() { Stop(); }

// Gives the path only; the script writes this file just when TLS is on.
std::string FtpServer::CertificateFile() const { return fDir->file("cert.pem"); }

std::string FtpServer::Log() const { return ReadFile(fDir->file("server.log")); }

// May be called repeatedly: without a child it returns at once. The child gets SIGTERM and 5
// seconds to end before Wait kills it. The temporary directory stays, so the log can still be read
// afterwards.
void FtpServer::Stop() {
  if (!fChild)
    return;
  fChild->Signal(SIGTERM);
  fChild->Wait(5);
  fChild.reset();
  fPort = 0;
}

// Lets the system choose a free port, notes its number and closes the socket without ever
// listening, so a connection there is refused. Nothing reserves the number afterwards, so use it
// soon. Returns 0 when no port could be had.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 0;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks bind for a free port; getsockname then tells which one it was.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

SilentServer::SilentServer() {
  // Close-on-exec keeps programs the test starts from inheriting the socket, which would hold the
  // port open after this object is gone.
  fFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fFd < 0)
    return;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Never accepted: the backlog holds the connections, so a client is
  // connected and then waits for a greeting that does not come.
  if (::bind(fFd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 && ::listen(fFd, 16) == 0 &&
      ::getsockname(fFd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0)
    fPort = ntohs(address.sin_port);
}

// Closing the listening socket also drops the connections still waiting in its backlog.
SilentServer::~SilentServer() {
  if (fFd >= 0)
    ::close(fFd);
}

} // namespace tavixtest
