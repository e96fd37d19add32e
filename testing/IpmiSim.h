#pragma once
#include <memory>
#include <string>
#include <vector>

namespace tavixtest {

class ChildProcess;
class ScopedEnv;
class TempDir;

// What reached a simulated controller's port over LAN: the datagrams, and
// the distinct ports they came from. A client's session has a socket of its
// own, so each session it opens shows as one more source.
struct IpmiTraffic {
  size_t datagrams = 0;
  size_t sources = 0;
};

struct IpmiSimOptions {
  // The one administrator login of the simulated controller (IPMI 1.5,
  // MD5). A test-only password: it opens nothing but the simulator.
  std::string user = "tavix";
  std::string password = "sim-only-pass";
  // Bounded wait for the controller to answer Get Device ID: generous,
  // because a machine running many tests at once may be slow to start it;
  // one that works answers at once.
  double startSeconds = 90;
};

// A simulated management controller (OpenIPMI's ipmi_sim) reachable over
// IPMI LAN on 127.0.0.1 and a free UDP port. `commandFile` is the
// emulator command file that sets up the controller (numbers in it need
// the 0x prefix). The simulator is stopped when the object goes away.
class IpmiSim {
public:
  explicit IpmiSim(const std::string& commandFile, const IpmiSimOptions& options = IpmiSimOptions());
  ~IpmiSim();
  IpmiSim(const IpmiSim&) = delete;
  IpmiSim& operator=(const IpmiSim&) = delete;

  // Whether ipmi_sim is installed at all; tests skip with a message if not.
  static bool Installed();

  // False, with the reason, when the controller did not answer in time.
  bool Started() const { return fPort > 0; }
  const std::string& StartError() const { return fStartError; }
  int Port() const { return fPort; }
  // "127.0.0.1:<port>", the form TAVIX_IPMI_HOST and ipmi-raw take.
  std::string HostPort() const;
  const std::string& User() const { return fOptions.user; }
  const std::string& Password() const { return fOptions.password; }
  // What the simulator wrote on its console.
  std::string Log() const;
  // What reached the simulator since it last started, from anyone but this
  // object (its own probes are left out). Everything sent before the call
  // is counted: the simulator is first made to answer a ping of this
  // object's (bounded wait; `known` false when it did not, also when it is
  // paused or gone).
  IpmiTraffic Received(bool* known) const;
  void Stop();

  // A controller that stops answering: frozen (SIGSTOP) and let go on
  // (SIGCONT), or gone at once (SIGKILL) as in a reset, its port kept so
  // Restart can bring it back where the driver's session pointed. Restart
  // waits as the constructor does and says in StartError why it failed.
  void Pause();
  void Resume();
  void Kill();
  bool Restart();

private:
  bool StartOnce(const std::string& commandFile, int port, bool* portTaken);

  IpmiSimOptions fOptions;
  std::string fCommandFile;
  std::unique_ptr<TempDir> fDir;
  std::unique_ptr<ChildProcess> fChild;
  std::string fStartError;
  int fPort = 0;
  // The socket this object pings from, and what the simulator's log held
  // once it was started and pinged.
  int fPingFd = -1;
  int fPingPort = 0;
  size_t fStartEntries = 0;
  bool Ping() const;
};

// Stands where a controller that is gone listened: takes every datagram
// sent to 127.0.0.1:`port` and answers none, so a test sees what a client
// still sends to a dead controller.
class UdpSink {
public:
  explicit UdpSink(int port);
  ~UdpSink();
  UdpSink(const UdpSink&) = delete;
  UdpSink& operator=(const UdpSink&) = delete;
  bool Bound() const { return fFd >= 0; }
  // Everything received so far (a datagram sent over the loopback before
  // the call is already here).
  IpmiTraffic Received();

private:
  int fFd = -1;
  IpmiTraffic fTotal;
  std::vector<int> fSources;
};

// Sends this process's service-processor requests to the simulator over
// IPMI LAN while `env` lives: no machine profile answers them and
// `noDevicePath` (a path that does not exist) stands for the machine's own
// IPMI device, so the test never reaches real hardware.
void UseIpmiSim(const IpmiSim& sim, ScopedEnv& env, const std::string& noDevicePath);

// One raw request answered by a command-line IPMI client: the oracles the
// driver's replies are compared with.
struct IpmiToolReply {
  bool ok = false;                 // the tool ran and printed a reply
  bool missing = false;            // the tool is not installed
  int completionCode = -1;         // when the tool shows it (ipmi-raw)
  std::vector<unsigned char> data; // the bytes after the completion code
  std::string error;
  std::string messages; // what the tool said on standard error
};

// `ipmitool -I lan ... raw <netfn> <cmd> <data...>`; only replies with
// completion code 0 come back as bytes.
IpmiToolReply IpmitoolRaw(const IpmiSim& sim, unsigned char netfn, unsigned char command,
                          const std::vector<unsigned char>& data = {});
// `ipmitool -I lan ... sdr dump <file>`: the controller's SDR repository,
// every record whole, one after another; `data` holds the file's bytes.
IpmiToolReply IpmitoolSdrDump(const IpmiSim& sim, const std::string& file);
// `ipmitool -I lan ... -S <file> sdr list all`: the tool takes the SDR
// records from `file` (one after another, as `sdr dump` writes them)
// instead of the controller, and says in `messages` which ones it refused.
IpmiToolReply IpmitoolSdrListFromFile(const IpmiSim& sim, const std::string& file);
// `ipmi-raw -h 127.0.0.1:<port> ... 0 <netfn> <cmd> <data...>`.
IpmiToolReply FreeIpmiRaw(const IpmiSim& sim, unsigned char netfn, unsigned char command,
                          const std::vector<unsigned char>& data = {});

} // namespace tavixtest
