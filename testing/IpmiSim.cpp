#include "testing/IpmiSim.h"

#include "testing/ChildProcess.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <freeipmi/freeipmi.h>

namespace tavixtest {

namespace {

const char kSimulator[] = "/usr/bin/ipmi_sim";
const char kIpmitool[] = "/usr/bin/ipmitool";
const char kIpmiRaw[] = "/usr/sbin/ipmi-raw";
const int kPortAttempts = 5;

// A UDP port of 127.0.0.1 that is free right now. Another process may take
// it before the simulator binds it; the caller then tries again.
int FreeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0)
    return 0;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// One Get Device ID over IPMI 1.5 LAN with short timeouts: true when the
// controller answered with completion code 0.
bool AnswersGetDeviceId(const std::string& hostPort, const IpmiSimOptions& options) {
  ipmi_ctx_t ctx = ipmi_ctx_create();
  if (ctx == nullptr)
    return false;
  bool answered = false;
  if (ipmi_ctx_open_outofband(ctx, hostPort.c_str(), options.user.c_str(), options.password.c_str(),
                              IPMI_AUTHENTICATION_TYPE_MD5, IPMI_PRIVILEGE_LEVEL_ADMIN, 2000, 400,
                              IPMI_WORKAROUND_FLAGS_DEFAULT, IPMI_FLAGS_DEFAULT) == 0) {
    unsigned char request[1] = {0x01};
    unsigned char reply[64] = {};
    int n = ipmi_cmd_raw(ctx, 0, 0x06, request, sizeof request, reply, sizeof reply);
    answered = n >= 2 && reply[0] == 0x01 && reply[1] == 0x00;
    ipmi_ctx_close(ctx);
  }
  ipmi_ctx_destroy(ctx);
  return answered;
}

// A socket of 127.0.0.1 on a port of the kernel's choosing (`port` 0) or on
// `port`; -1 when it cannot be had. `bound` gets the port.
int BoundUdpSocket(int port, int* bound) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return -1;
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  if (bound)
    *bound = ntohs(address.sin_port);
  return fd;
}

// The source ports of the datagrams the simulator logged (it runs with -d:
// "Raw LAN receive from:", then the sender's address as the bytes of a
// sockaddr_in, the port big-endian in the third and fourth), in order.
std::vector<int> LoggedSources(const std::string& log) {
  std::vector<int> ports;
  const std::string mark = "Raw LAN receive from:";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + mark.size())) {
    const size_t line = log.find('\n', at);
    if (line == std::string::npos)
      break;
    std::istringstream bytes(log.substr(line + 1, 16));
    unsigned family = 0, pad = 0, high = 0, low = 0;
    bytes >> std::hex >> family >> pad >> high >> low;
    ports.push_back(bytes ? static_cast<int>(high << 8 | low) : -1);
  }
  return ports;
}

IpmiTraffic Count(const std::vector<int>& ports, size_t from, int leftOut) {
  IpmiTraffic traffic;
  std::vector<int> seen;
  for (size_t i = from; i < ports.size(); ++i) {
    if (ports[i] == leftOut)
      continue;
    ++traffic.datagrams;
    if (std::find(seen.begin(), seen.end(), ports[i]) == seen.end())
      seen.push_back(ports[i]);
  }
  traffic.sources = seen.size();
  return traffic;
}

std::string LanConf(int port, const IpmiSimOptions& options) {
  std::ostringstream out;
  out << "name \"tavixsim\"\n"
      << "set_working_mc 0x20\n"
      << "startlan 1\n"
      << "  addr 127.0.0.1 " << port << "\n"
      << "  priv_limit admin\n"
      << "  allowed_auths_callback md5\n"
      << "  allowed_auths_user md5\n"
      << "  allowed_auths_operator md5\n"
      << "  allowed_auths_admin md5\n"
      << "  guid a123456789abcdefa123456789abcdef\n"
      << "endlan\n"
      << "user 2 true \"" << options.user << "\" \"" << options.password << "\" admin 10 md5\n";
  return out.str();
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value & 0xFF);
  return text;
}

// The hex bytes of a tool's output, after `prefix` when one is given.
std::vector<unsigned char> ParseHex(const std::string& text, const std::string& prefix) {
  std::string rest = text;
  if (!prefix.empty()) {
    size_t at = text.find(prefix);
    rest = at == std::string::npos ? std::string() : text.substr(at + prefix.size());
  }
  std::vector<unsigned char> bytes;
  std::istringstream words(rest);
  std::string word;
  while (words >> word && bytes.size() < 1024) {
    if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
        !std::isxdigit(static_cast<unsigned char>(word[1])))
      break;
    bytes.push_back(static_cast<unsigned char>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

IpmiToolReply RunTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  IpmiToolReply reply;
  if (::access(argv[0].c_str(), X_OK) != 0) {
    reply.missing = true;
    reply.error = argv[0] + " is not installed";
    return reply;
  }
  TempDir home;
  ChildOptions options;
  options.argv = argv;
  options.env = env;
  // The tools may keep caches in the home directory.
  options.env["HOME"] = home.path();
  // As long as the simulator is given to start: a loaded machine slows
  // the tool's session, not its answer.
  options.timeoutSeconds = IpmiSimOptions().startSeconds;
  ChildResult result = RunChild(options);
  if (!result.exited || result.exitStatus != 0) {
    reply.error = Describe(result);
    return reply;
  }
  reply.ok = true;
  reply.error = result.out;
  reply.messages = result.err;
  return reply;
}

// ipmitool over IPMI 1.5 LAN to the simulator, logged in as its admin.
std::vector<std::string> IpmitoolLan(const IpmiSim& sim) {
  return {kIpmitool, "-I",       "lan", "-H", "127.0.0.1", "-p", std::to_string(sim.Port()),
          "-U",      sim.User(), "-E",  "-A", "MD5",       "-L", "ADMINISTRATOR"};
}

} // namespace

IpmiSim::IpmiSim(const std::string& commandFile, const IpmiSimOptions& options)
    : fOptions(options), fCommandFile(commandFile), fDir(new TempDir) {
  fPingFd = BoundUdpSocket(0, &fPingPort);
  if (!Installed()) {
    fStartError = std::string(kSimulator) + " is not installed";
    return;
  }
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    int port = FreeUdpPort();
    if (port <= 0) {
      fStartError = "no free UDP port";
      return;
    }
    bool portTaken = false;
    if (StartOnce(commandFile, port, &portTaken)) {
      fPort = port;
      fStartError.clear();
      return;
    }
    if (!portTaken)
      return;
  }
}

bool IpmiSim::StartOnce(const std::string& commandFile, int port, bool* portTaken) {
  Stop();
  const std::string state = fDir->file("state-" + std::to_string(port));
  ::mkdir(state.c_str(), 0700);
  const std::string commands = ReadFile(commandFile);
  if (commands.empty()) {
    fStartError = "cannot read the command file " + commandFile;
    return false;
  }
  if (!WriteFile(fDir->file("lan.conf"), LanConf(port, fOptions)) || !WriteFile(fDir->file("sim.cmds"), commands)) {
    fStartError = "cannot write the simulator's files";
    return false;
  }
  ChildOptions child;
  // The console stays on a pipe this object holds (with -n the simulator
  // opens no LAN port either); what it prints goes to a file so that a
  // long test never fills a pipe nobody reads. exec keeps the pid the
  // simulator's own.
  // -d logs every datagram with its sender: what Received counts.
  child.argv = {"/bin/sh",
                "-c",
                "exec \"$0\" -d -c \"$1\" -f \"$2\" -s \"$3\" >\"$4\" 2>&1",
                kSimulator,
                fDir->file("lan.conf"),
                fDir->file("sim.cmds"),
                state,
                fDir->file("console.log")};
  fChild.reset(new ChildProcess(child));
  if (!fChild->Started()) {
    fStartError = fChild->StartError();
    return false;
  }
  const double deadline = SteadyNow() + fOptions.startSeconds;
  const std::string hostPort = "127.0.0.1:" + std::to_string(port);
  while (SteadyNow() < deadline) {
    if (!fChild->Running()) {
      std::string log = Log();
      *portTaken = log.find("Unable to bind") != std::string::npos;
      fStartError = "ipmi_sim ended: " + log;
      fChild.reset();
      return false;
    }
    if (AnswersGetDeviceId(hostPort, fOptions)) {
      // The probes of the start are nobody's traffic but this object's.
      fPort = port;
      if (!Ping()) {
        fStartError = "no answer to a ping after the start: " + Log();
        Stop();
        return false;
      }
      fStartEntries = LoggedSources(Log()).size();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fStartError = "no Get Device ID answer within the wait: " + Log();
  Stop();
  return false;
}

IpmiSim::~IpmiSim() {
  Stop();
  if (fPingFd >= 0)
    ::close(fPingFd);
}

// An RMCP presence ping (ASF, IANA 4542): the controller answers it before
// anything sent after it, so once the answer is here every earlier
// datagram is in its log.
bool IpmiSim::Ping() const {
  if (fPingFd < 0 || fPort <= 0 || !fChild)
    return false;
  const unsigned char ping[] = {0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x80, 0x00, 0x00, 0x00};
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(fPort));
  unsigned char reply[512];
  while (::recv(fPingFd, reply, sizeof reply, 0) > 0) {
  }
  const double deadline = SteadyNow() + 10;
  while (SteadyNow() < deadline) {
    if (::sendto(fPingFd, ping, sizeof ping, 0, reinterpret_cast<const struct sockaddr*>(&to), sizeof to) < 0)
      return false;
    struct pollfd wait = {fPingFd, POLLIN, 0};
    if (::poll(&wait, 1, 200) > 0 && ::recv(fPingFd, reply, sizeof reply, 0) > 0)
      return true;
  }
  return false;
}

IpmiTraffic IpmiSim::Received(bool* known) const {
  *known = Ping();
  if (!*known)
    return IpmiTraffic();
  return Count(LoggedSources(Log()), fStartEntries, fPingPort);
}

UdpSink::UdpSink(int port) { fFd = BoundUdpSocket(port, nullptr); }

UdpSink::~UdpSink() {
  if (fFd >= 0)
    ::close(fFd);
}

IpmiTraffic UdpSink::Received() {
  unsigned char datagram[2048];
  struct sockaddr_in from = {};
  socklen_t length = sizeof from;
  while (fFd >= 0 &&
         ::recvfrom(fFd, datagram, sizeof datagram, 0, reinterpret_cast<struct sockaddr*>(&from), &length) >= 0) {
    ++fTotal.datagrams;
    const int port = ntohs(from.sin_port);
    if (std::find(fSources.begin(), fSources.end(), port) == fSources.end())
      fSources.push_back(port);
    length = sizeof from;
  }
  fTotal.sources = fSources.size();
  return fTotal;
}

bool IpmiSim::Installed() { return ::access(kSimulator, X_OK) == 0; }

std::string IpmiSim::HostPort() const { return "127.0.0.1:" + std::to_string(fPort); }

std::string IpmiSim::Log() const { return ReadFile(fDir->file("console.log")); }

void IpmiSim::Stop() {
  if (!fChild)
    return;
  fChild->CloseInput();
  // A paused simulator takes its SIGTERM only once it runs again.
  fChild->Signal(SIGCONT);
  fChild->Signal(SIGTERM);
  fChild->Wait(5);
  fChild.reset();
  fPort = 0;
}

void IpmiSim::Pause() {
  if (fChild)
    fChild->Signal(SIGSTOP);
}

void IpmiSim::Resume() {
  if (fChild)
    fChild->Signal(SIGCONT);
}

void IpmiSim::Kill() {
  if (!fChild)
    return;
  fChild->Signal(SIGKILL);
  fChild->Wait(5);
  fChild.reset();
}

bool IpmiSim::Restart() {
  const int port = fPort;
  if (port <= 0) {
    fStartError = "the simulator never listened on a port";
    return false;
  }
  fChild.reset();
  bool portTaken = false;
  if (!StartOnce(fCommandFile, port, &portTaken)) {
    fPort = 0;
    return false;
  }
  fPort = port;
  fStartError.clear();
  return true;
}

IpmiToolReply IpmitoolRaw(const IpmiSim& sim, unsigned char netfn, unsigned char command,
                          const std::vector<unsigned char>& data) {
  std::vector<std::string> argv = IpmitoolLan(sim);
  argv.insert(argv.end(), {"raw", Hex(netfn), Hex(command)});
  for (unsigned char byte : data)
    argv.push_back(Hex(byte));
  // -E takes the password from the environment, not the command line.
  IpmiToolReply reply = RunTool(argv, {{"IPMI_PASSWORD", sim.Password()}});
  if (!reply.ok)
    return reply;
  reply.data = ParseHex(reply.error, "");
  reply.completionCode = 0;
  reply.error.clear();
  return reply;
}

IpmiToolReply IpmitoolSdrDump(const IpmiSim& sim, const std::string& file) {
  std::vector<std::string> argv = IpmitoolLan(sim);
  argv.insert(argv.end(), {"sdr", "dump", file});
  IpmiToolReply reply = RunTool(argv, {{"IPMI_PASSWORD", sim.Password()}});
  if (!reply.ok)
    return reply;
  const std::string bytes = ReadFile(file);
  reply.data.assign(bytes.begin(), bytes.end());
  reply.completionCode = 0;
  reply.error.clear();
  return reply;
}

IpmiToolReply IpmitoolSdrListFromFile(const IpmiSim& sim, const std::string& file) {
  std::vector<std::string> argv = IpmitoolLan(sim);
  argv.insert(argv.end(), {"-S", file, "sdr", "list", "all"});
  IpmiToolReply reply = RunTool(argv, {{"IPMI_PASSWORD", sim.Password()}});
  if (!reply.ok)
    return reply;
  reply.completionCode = 0;
  reply.error.clear();
  return reply;
}

IpmiToolReply FreeIpmiRaw(const IpmiSim& sim, unsigned char netfn, unsigned char command,
                          const std::vector<unsigned char>& data) {
  std::vector<std::string> argv = {kIpmiRaw,       "-h",       sim.HostPort(), "-u", sim.User(), "-p",
                                   sim.Password(), "-a",       "MD5",          "-l", "ADMIN",    "--driver-type=LAN",
                                   "0x00",         Hex(netfn), Hex(command)};
  for (unsigned char byte : data)
    argv.push_back(Hex(byte));
  IpmiToolReply reply = RunTool(argv, {});
  if (!reply.ok)
    return reply;
  // "rcvd: <cmd> <cc> <data...>"
  std::vector<unsigned char> bytes = ParseHex(reply.error, "rcvd:");
  if (bytes.size() < 2) {
    reply.ok = false;
    return reply;
  }
  reply.completionCode = bytes[1];
  reply.data.assign(bytes.begin() + 2, bytes.end());
  reply.error.clear();
  return reply;
}

void UseIpmiSim(const IpmiSim& sim, ScopedEnv& env, const std::string& noDevicePath) {
  env.Unset("TAVIX_MACHINE_PROFILE");
  env.Unset("TAVIX_MACHINE_PROFILE_RECORD");
  env.Set("TAVIX_IPMI_DEVICE", noDevicePath);
  env.Set("TAVIX_IPMI_HOST", sim.HostPort());
  env.Set("TAVIX_IPMI_USER", sim.User());
  env.Set("TAVIX_IPMI_PASSWORD", sim.Password());
}

} // namespace tavixtest
