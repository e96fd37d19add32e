#pragma once
/*
 * The driver's process-wide request log: one record per request any
 * SPLibrary object of the process handled, in order. It holds what was asked
 * and how it ended, never a reply byte (replies carry passwords). Tests read
 * it to see what a plug-in sent; it is cleared only on request.
 *
 * With TAVIX_SP_REQUEST_LOG=<file> every record is also appended to that
 * file as one line of FormatRequestRecord, as it is made, so a run of the
 * program can be looked at from outside its process.
 *
 * The log holds at most kMaxRequestRecords request records and as many
 * probe records per process (until cleared): later ones are counted, not
 * kept (the file still gets every line), and the first one left out is
 * one Warning line in the core log.
 */

#include <mgmtdriver/Export.h>
#include <cstddef>
#include <string>
#include <vector>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

// A whole run asks a few thousand; a plug-in looping on a device must not
// grow the process without end.
const std::size_t kMaxRequestRecords = 100000;

enum class ERequestKind {
  eDot,      // sendDotCommand
  eSkarn,    // sendSkarnCommand
  eIPMI,     // sendIPMICommand
  eDotList,  // buildDotCommandList
  eComponent // getComponentdotCmdList
};

struct MGMTDRIVER_EXPORT TRequestRecord {
  ERequestKind kind = ERequestKind::eDot;
  // eDot: the spInstance argument as given; -1 for the other kinds.
  int instance = -1;
  // eDot: the command type; eSkarn: the command byte; eIPMI: the command.
  int type = 0;
  // eIPMI: network function and LUN; 0 otherwise.
  int netFn = 0;
  int lun = 0;
  // eDot, eComponent: the path bytes (as far as they could be read).
  std::vector<unsigned char> path;
  // eDot, eSkarn, eIPMI: the request data.
  std::vector<unsigned char> data;
  // The capacity given (kSkarnReplyMax for eSkarn, the list size for
  // eDotList, 0 for eComponent).
  int capacity = 0;
  // The call's result (eComponent: true unless it returned -1).
  bool result = false;
  // The length handed back (eComponent: the count returned).
  int length = 0;
  // eSkarn: the frame's recorded-only fields; eIPMI: `ack` is the last
  // argument of sendIPMICommand.
  int frameLength = 0;
  int expectedCmd = 0;
  int checksum = 0;
  bool ack = false;
  bool readFlag = false;
  // eIPMI: why the driver did not send it; empty when it was sent.
  std::string notSent;
};

// One record as a line (no line end): the request, " -> ", how it ended.
// The request part names everything the service processor was asked
// (kind, instance, command, path, data, frame fields), so two requests are
// the same question exactly when their texts before " -> " are equal:
//   dot 0 2 4.4.1 -> pass 7 of 256
//   dot 0 3 3.2 data 01 02 -> fail of 256
//   skarn 0x90 length 2 expect 0x90 checksum 0x56 ack 1 read 1 -> pass 11 of 255
//   ipmi 0x06 0x01 lun 0 flag 0 data a0 -> answered 4 of 240
//   ipmi 0x04 0x2d lun 0 flag 1 data a0 -> not sent: the controller at 127.0.0.1:623 cannot be used
//   dotlist -> built
//   component 4.1.3 -> 2
MGMTDRIVER_EXPORT std::string FormatRequestRecord(const TRequestRecord& record);

// A copy of every record kept so far.
MGMTDRIVER_EXPORT std::vector<TRequestRecord> RequestLogRecords();
// How many request and probe records were left out since the last clear.
MGMTDRIVER_EXPORT std::size_t RequestLogDropped();
// Forgets every record, the probe records too.
MGMTDRIVER_EXPORT void ClearRequestLog();

// Beside the requests, the questions asked of the driver without sending
// anything (the probes and discoverSPs), in order, so a caller's probing
// order can be seen. Kept apart so the request records stay requests.
enum class EProbeKind { eDotcommand, eSpComm, eSkarn, eWdnStop, eZdkLibrary, eDiscoverSPs };

struct MGMTDRIVER_EXPORT TProbeRecord {
  EProbeKind probe = EProbeKind::eDotcommand;
  bool result = false;
  int count = 0; // eDiscoverSPs: the number answered
};

MGMTDRIVER_EXPORT std::vector<TProbeRecord> ProbeLogRecords();
MGMTDRIVER_EXPORT void AppendProbeLog(const TProbeRecord& record);
// Appends one record (the driver's own use).
MGMTDRIVER_EXPORT void AppendRequestLog(const TRequestRecord& record);

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
