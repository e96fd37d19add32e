#pragma once
/*
 * Service-processor driver (libmgmtdriver).
 *
 * The one way the plug-ins reach the service processors: dot commands of the
 * management card (dotCmd), one-byte commands of the integrated processor
 * (SkarnCmd) and IPMI requests of the baseboard management controller.
 *
 * Where the answers come from is chosen once per SPLibrary object:
 *  - TAVIX_MACHINE_PROFILE=<dir> set (not empty): the object replays
 *    <dir>/sp.profile, a recorded or synthetic machine. Without that file the
 *    machine has no service processor (silently). A setting that names no
 *    directory, or an sp.profile that cannot be read or parsed, writes one
 *    Error line to the core logger and gives the same absent machine.
 *  - Otherwise the device backend: the machine's own IPMI device, or the
 *    controller that TAVIX_IPMI_HOST names. One session serves the process.
 *    Over LAN a request, the session's set-up included, is sent again at
 *    most three times and given up 4 s after it was first sent. A
 *    controller that cannot be opened (a refused login, no answer, a
 *    device that is there and cannot be opened) is said once, with the
 *    reason; a session lost mid-run (a time-out, the device gone) is said
 *    on the console and opened again by a later request once a short
 *    pause has passed (growing with each failed try), while the run has
 *    waited less than a minute in all for a controller that does not
 *    answer; then it is given up. Requests not sent to a controller that
 *    cannot be used, is lost or given up are counted (ipmiRequestsNotSent,
 *    RequestsNotSent.h).
 * Each object keeps its own replay cursors, so every new object (one per
 * plug-in GetData call) replays a profile's sequences from their start.
 *
 * Bounds the driver keeps for every caller:
 *  - No send writes past the capacity it is given; a capacity of 0 or less
 *    fails. sendSkarnCommand has no capacity argument and writes at most
 *    kSkarnReplyMax bytes.
 *  - The length out-argument is always set when it is not null: the number
 *    of reply bytes written, 0 on every failure, never negative.
 *  - Every request goes into the process-wide request log (RequestLog.h);
 *    reply bytes never go into any log (they can hold passwords).
 *
 * Nothing here throws.
 */

#include <mgmtdriver/Export.h>
#include <memory>
#include <string>
#include <vector>

namespace NQORVTAVIX20 {

namespace mgmtdriver {
class TBackend;
}

// Sizes callers lay out their buffers by.
enum : int {
  kDotPathMax = 255,         // longest dot path or dot data a send accepts
  kSkarnReplyMax = 255,      // most bytes sendSkarnCommand writes
  kSkarnDataMax = 255,       // longest SkarnCmd data a send accepts
  kDotCommandListSize = 4096 // each of the three lists of buildDotCommandList
};

// One dot command of the management card: a command type, a path of bytes
// (written 4.9.3.1.3) and optional data. The constructor copies path and data,
// so a caller may rewrite its shared path tables right after. A negative
// length copies nothing (an empty path or data); a length above kDotPathMax,
// or a positive length with a null pointer, makes every send of the command
// fail.
class MGMTDRIVER_EXPORT dotCmd {
public:
  enum : unsigned char {
    kPassThrough = 0, // data carried to a device behind the card
    kRead = 2,
    kReadNext = 3 // the next entry of a list the card walks (event logs)
  };

  dotCmd(unsigned char DotCmdType, int DotCmdLength, int DotCmdDataLength, const unsigned char* DotCmd,
         const unsigned char* DotCmdData);
  ~dotCmd();

  // For the driver and the tests; the plug-ins read no field.
  unsigned char Type() const { return fType; }
  const std::vector<unsigned char>& Path() const { return fPath; }
  const std::vector<unsigned char>& Data() const { return fData; }
  bool Sendable() const { return fSendable; }

private:
  unsigned char fType;
  std::vector<unsigned char> fPath;
  std::vector<unsigned char> fData;
  bool fSendable;
};

// One command frame of the integrated processor. Checksum, expected reply
// command, acknowledge and read flags are recorded in the request log, never
// checked: the chip answers what it answers. Data is copied as in dotCmd.
class MGMTDRIVER_EXPORT SkarnCmd {
public:
  SkarnCmd(unsigned char Length, unsigned char cmd, unsigned char expectedcmd, unsigned char checksum,
           unsigned char* data, int cmddataLen, bool ack, bool isreadflag);
  ~SkarnCmd();

  unsigned char Length() const { return fLength; }
  unsigned char Cmd() const { return fCmd; }
  unsigned char ExpectedCmd() const { return fExpectedCmd; }
  unsigned char Checksum() const { return fChecksum; }
  const std::vector<unsigned char>& Data() const { return fData; }
  bool Ack() const { return fAck; }
  bool IsReadFlag() const { return fIsReadFlag; }
  bool Sendable() const { return fSendable; }

private:
  unsigned char fLength;
  unsigned char fCmd;
  unsigned char fExpectedCmd;
  unsigned char fChecksum;
  std::vector<unsigned char> fData;
  bool fAck;
  bool fIsReadFlag;
  bool fSendable;
};

// The IPMI requests of this process that the driver did not send because
// the controller could not be used, was lost and not opened again yet, or
// was given up (`count`), and those whose answer was lost with it.
struct TIPMIRequestsNotSent {
  unsigned long count = 0;
  // Requests sent that met the loss of the controller: never answered.
  unsigned long unanswered = 0;
  // "the controller at 127.0.0.1:623 cannot be used", "... is gone"
  // (given up) or "... did not answer"; empty while nothing was lost.
  std::string why;
};

class MGMTDRIVER_EXPORT SPLibrary {
public:
  // Picks the backend (see the head of this file); never throws.
  SPLibrary();
  ~SPLibrary();
  SPLibrary(const SPLibrary&) = delete;
  SPLibrary& operator=(const SPLibrary&) = delete;

  // 1 when IPMI requests can be asked of a controller, else 0. Set by the
  // constructor: 1 also for a configured controller that cannot be used
  // (the driver said why) or was lost or given up in this run, so that what
  // its requests would have brought is counted and said
  // (ipmiRequestsNotSent).
  unsigned char fIPMIDriverPresent;

  // The requests refused so far in this process; asks nothing of any
  // controller and makes no session.
  static TIPMIRequestsNotSent ipmiRequestsNotSent();

  // The probes: true = the management card's dot-command driver is present;
  // the card answers; the integrated processor is present; its watchdog
  // service is stopped; the advanced management software's library is
  // present. A machine without them answers false.
  bool isDotcommand();
  bool checkSPComm();
  bool isSkarn();
  bool isWdnStop();
  bool isZdklibrary();

  // The number n of management-card instances; dot commands address 0..n-1.
  int discoverSPs();
  // The integrated processor's box id; 0xFF when there is none.
  unsigned char getskarnBoxID();

  // Sends `command` to card instance `spInstance` (0..255) and copies the
  // reply into `reply` from byte 0, at most `capacity` bytes. True when the
  // exchange passed; *length the reply bytes written (0 on failure).
  bool sendDotCommand(dotCmd* command, unsigned char* reply, int* length, int spInstance, int capacity);

  // Sends `command` to the integrated processor; the reply goes to h8Data
  // from byte 0, at most kSkarnReplyMax bytes. True when the chip answered.
  bool sendSkarnCommand(SkarnCmd* command, int* length, unsigned char* h8Data);

  // `block` holds an s_IPMI_REQUEST (IPMIRequest.h) at its head: byte 0 = 1,
  // byte 1 the responder address (0x20), 2 network function, 3 LUN,
  // 4 command, 5-8 the request data length (LE32), request data from byte 9.
  // Fails unsent when byte 1 is not 0x20, capacity is below 15 or the data
  // length exceeds capacity - 9. The reply overlays the block: byte 4 the
  // completion code, bytes 5-8 the response data count (LE32), the response
  // data from byte 9 up to the capacity; *length = that count. True when the
  // controller answered, whatever its completion code. The incoming *length
  // is not read. The last argument is only recorded.
  bool sendIPMICommand(unsigned char* block, int* length, int capacity, bool flag);

  // Fills the three lists (kDotCommandListSize bytes each) with the card's
  // component counts, in this driver's own layout; true when built. On
  // failure the lists are cleared, so getComponentdotCmdList fails on them.
  bool buildDotCommandList(unsigned char* list1, unsigned char* list2, unsigned char* list3);

  // The number of instances (numbered 1..n) of the component that path bytes
  // 0-2 name, read from lists that buildDotCommandList built; 0 when the
  // lists hold no such component; -1 on failure (null arguments, a path
  // shorter than 3 bytes, lists not built).
  short getComponentdotCmdList(const unsigned char* path, int pathLength, unsigned char* list1, unsigned char* list2,
                               unsigned char* list3);

private:
  std::unique_ptr<mgmtdriver::TBackend> fBackend;
};

} // namespace NQORVTAVIX20
