// The self-test queries. Each builds its own frame and record, checks the
// reply before it reads a byte of it, and throws status 3 on any failure.
#include "POSTSTATCollector.h"

#include <cstring>
#include <functional>
#include <sstream>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/CompletionCodes.h>
#include <pluginsupport/Dump.h>
#include <mgmtdriver/IPMIRequest.h>
#include <pluginsupport/MachineTables.h>
#include <mgmtdriver/SPLibrary.h>

using namespace NQORVTAVIX20;
using pluginsupport::HexByte;
using pluginsupport::HexDump;

namespace {

// For the IPMI reply, byte 8 must be 0 and bytes 9 and 10 hold the two result bytes. The sizes are
// the reply capacities announced to the library.
enum : int {
  kIPMIBufferSize = 256,
  kIPMIResultCodeIndex = 9,
  kIPMIDetailIndex = 10,
  kIPMIStatusIndex = 8,
  kLivenessBufferSize = 4096,
  kH8ViaKVBBufferSize = 256,
  kVTCBufferSize = 512,
  kKVBBufferSize = 256
};

const unsigned char kNetFnApplication = 0x06;
const unsigned char kGetSelfTestResults = 0x04;
const unsigned char kSkarnSelfTest = 0xA0;
// Belongs to the command byte above: 0xA0 + 0x60 = 0x100, whose low byte is 0. The pair is used
// both in the direct frame and in the pass-through data, so the two must be changed together.
const unsigned char kSkarnSelfTestChecksum = 0x60;

const unsigned char kLivenessPath[] = {0x01, 0x01};
// Gives commands without data a valid pointer; they pass a data length of 0 with it.
const unsigned char kDummyData[] = {0x00};
const unsigned char kSkarnPassThroughPath[] = {0xFF, 0x0F, 0x05};
// The leading 0x02 is the length of the inner Skarn command, the same 2 that the direct SkarnCmd
// is built with.
const unsigned char kSkarnPassThroughData[] = {0x02, kSkarnSelfTest, kSkarnSelfTestChecksum};
const unsigned char kVTCPassThroughPath[] = {0xFF, 0x0E, 0x05};
// The order is address, command length, command, checksum. The trace in GetVTCDataViaKVB reads
// these bytes by index, so the order has to hold there as well.
const unsigned char kVTCPassThroughData[] = {0x01, 0x02, 0xEE, 0x12};
const unsigned char kKVBSelfTestPath[] = {0x02, 0x05, 0x02, 0x01};

// No padding and no prefix: 10 gives "a", and the mask 1 << 5 gives "20".
std::string Hex(unsigned value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

// "<label>[<index>] = <byte>. pow((float)2,(float)i) = <mask>."
std::string BitLine(const std::string& label, unsigned byte, unsigned mask) {
  return label + " = " + Hex(byte) + ". pow((float)2,(float)i) = " + Hex(mask) + ".";
}

// The separator follows every byte, the last included, so a three-byte path ends in a dot.
std::string ByteList(const unsigned char* bytes, size_t count, const char* separator) {
  std::string text;
  for (size_t i = 0; i < count; ++i)
    text += HexByte(bytes[i]) + separator;
  return text;
}

// Tells the user first and then throws. CollectPOSTSTATData catches the exception and adds its own
// status line, so one failure yields two. Being noreturn, it lets the checks below stand without
// an else.
[[noreturn]] void Fail(POSTSTATMessage* log, const std::string& text) {
  log->writeStatus(text);
  throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
}

// Not used for the IPMI record, which also carries the raw result byte.
void AppendRecord(std::vector<TPOSTSTATDataContainer>* results, ESPType type, unsigned char node,
                  const std::vector<unsigned char>& data) {
  TPOSTSTATDataContainer record;
  record.SetSPType(type);
  record.SetSPNode(node);
  record.SetData(data);
  results->push_back(record);
}

// What differs between the three queries through the management card.
struct TCardOperation {
  const char* name;
  unsigned char type;
  const unsigned char* path;
  int pathLength;
  const unsigned char* data;
  int dataLength;
  // Both the size of the reply vector and the limit given to sendDotCommand, which is what keeps
  // the two in step.
  int capacity;
  // Inclusive bounds on the reply length. The minimum must exceed the highest index the decoder
  // reads: 4 covers reply[2].
  int minLength;
  int maxLength;
  const char* livenessLabel;
  const char* resultLabel;
  const char* sendFailure;
  // Affects logging only.
  bool checkingLine;
};

} // namespace

// Refusing a null library here lets the queries use fSPLibrary without checking it again.
TPOSTSTATCollector::TPOSTSTATCollector(SPLibrary* library) : fLog(POSTSTATMessage::getInstance()), fSPLibrary(library) {
  if (!fSPLibrary) {
    fLog->writeDebug("TPOSTSTATCollector::SPLibrary is null.");
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  }
}

void TPOSTSTATCollector::SetIsDravel(std::string machineType) {
  fIsDravel = false;
  for (const char* type : kDravelMachineTypes)
    if (machineType == type)
      fIsDravel = true;
}

// Sends the request and receives the reply in the same buffer, checks length and status bytes, and
// only then appends a record. On any failure the results stay as they were.
void TPOSTSTATCollector::GetIPMIData(std::vector<TPOSTSTATDataContainer>* results) {
  fLog->writeVerbose("Started TPOSTSTATCollector::GetIPMIData()");
  unsigned char buffer[kIPMIBufferSize];
  mgmtdriver::WriteIPMIRequest(buffer, sizeof buffer, kNetFnApplication, 0, kGetSelfTestResults);
  // Starts at the capacity, 256, which the length check below rejects; a call that left it
  // untouched could not pass for a valid reply.
  int length = kIPMIBufferSize;
  fLog->writeVerbose("Sending command data: " + HexDump(buffer, sizeof buffer, 0, mgmtdriver::kIPMIRequestSize));
  if (!fSPLibrary->sendIPMICommand(buffer, &length, kIPMIBufferSize, true))
    Fail(fLog, "IPMI command failed to send successfully.");
  fLog->writeVerbose("Response length is " + std::to_string(length) + ".\n");
  // The length counts the two result bytes and not the status byte before them.
  if (length != 2)
    Fail(fLog, pluginsupport::ResponseLengthText("Get Self Test Results", kNetFnApplication, kGetSelfTestResults,
                                                 length, 2, buffer[mgmtdriver::kIPMICompletionCodeOffset]));
  if (buffer[kIPMIStatusIndex] != 0)
    Fail(fLog, "Incorrect completion code.");
  const unsigned code = buffer[mgmtdriver::kIPMICompletionCodeOffset];
  if (code != 0) {
    fLog->writeVerbose("Bad IPMI completion code.");
    Fail(fLog, "IPMI error in obtaining system event log entry: " +
                   pluginsupport::CompletionCodeText(code, pluginsupport::ECompletionTextForm::eWithEventLog));
  }
  // With a length of 2 the range runs from 8 up to but not including 11: the status byte and both
  // result bytes.
  fLog->writeVerbose("Received response data: " +
                     HexDump(buffer, sizeof buffer, kIPMIStatusIndex, kIPMIStatusIndex + length + 1, 10));
  TPOSTSTATDataContainer record;
  // The result code is kept whole, while the detail byte is spread into one flag per bit, lowest
  // bit first. A detail byte of 0x05 gives 1,0,1,0,0,0,0,0.
  record.SetIPMIByte2(buffer[kIPMIResultCodeIndex]);
  std::vector<unsigned char> data;
  for (unsigned i = 0; i < 8; ++i)
    data.push_back((buffer[kIPMIDetailIndex] & (1u << i)) ? 1 : 0);
  record.SetData(data);
  record.SetSPType(eBMC);
  // One BMC is assumed, so its node is fixed at 1.
  record.SetSPNode(1);
  results->push_back(record);
  fLog->writeVerbose("Completed TPOSTSTATCollector::GetIPMIData()");
}

// The caller owns h8Data and must supply room for the reply; its size is not passed along. The
// record holds flags decoded from the buffer, so it does not depend on the buffer afterwards.
void TPOSTSTATCollector::GetH8DataViaSkarn(std::vector<TPOSTSTATDataContainer>* results, unsigned char* h8Data) {
  fLog->writeVerbose("Started TPOSTSTATCollector::GetH8DataViaSkarn()");
  int length = 0;
  // The self-test command is also the command expected back, and no data follow.
  SkarnCmd frame(2, kSkarnSelfTest, kSkarnSelfTest, kSkarnSelfTestChecksum, nullptr, 0, true, false);
  fLog->writeDebug("Sending Skarn command: cmdLength = 0x" + HexByte(frame.Length()) + "\ncmd = 0x" +
                   HexByte(frame.Cmd()) + "\nexpectedcmd = 0x" + HexByte(frame.ExpectedCmd()) + "\nchecksum = 0x" +
                   HexByte(frame.Checksum()) + "\ncmdDataLen = 0x" +
                   HexByte(static_cast<unsigned>(frame.Data().size())) + "\nack = " + HexByte(frame.Ack()) +
                   "\nisReadFlag = " + HexByte(frame.IsReadFlag()));
  const bool sent = fSPLibrary->sendSkarnCommand(&frame, &length, h8Data);
  // Logged before the checks, so the return code and length are on record when the query fails.
  fLog->writeDebug(std::string("Result of Skarn cmd: Return code = ") + (sent ? "1" : "0") + "\nreturnDataLength = 0x" +
                   HexByte(static_cast<unsigned>(length)) + "\n");
  if (!sent)
    Fail(fLog, "Skarn command failed to send successfully.");
  // Exactly four bytes are accepted, which guarantees that byte 2 below belongs to the reply.
  if (length != 4)
    Fail(fLog, "Incorrect return data length.");
  fLog->writeDebug("Received h8Data data: " + HexDump(h8Data, kSkarnReplyMax, 0, length, 10));
  std::vector<unsigned char> data;
  // Bits 0 to 5 become six flags and bits 6 and 7 are ignored: 0x21 gives 1,0,0,0,0,1.
  for (unsigned i = 0; i < 6; ++i) {
    fLog->writeDebug(BitLine("h8Data[2]", h8Data[2], 1u << i));
    data.push_back((h8Data[2] & (1u << i)) ? 1 : 0);
  }
  AppendRecord(results, eSkarn, 1, data);
  fLog->writeVerbose("Completed TPOSTSTATCollector::GetH8DataViaSkarn()");
}

namespace {

// The common course of the card queries: discover, check liveness, send,
// check the length, then `decode` turns the reply into the record's data.
template <class Decode> void RunCardOperation(POSTSTATMessage* log, SPLibrary* library, const TCardOperation& op,
                                              const std::function<std::string(int)>& trace, ESPType type,
                                              std::vector<TPOSTSTATDataContainer>* results, Decode decode) {
  log->writeVerbose(std::string("Started TPOSTSTATCollector::") + op.name + "()");
  // One command and one reply buffer serve every instance. The flags are decoded into a new vector
  // before the next send, so no record refers to the buffer.
  dotCmd command(op.type, op.pathLength, op.dataLength, op.path, op.data);
  std::vector<unsigned char> reply(op.capacity, 0);
  int length = 0;
  // A count of zero or less skips the loop: no record is added and nothing is thrown.
  const int count = library->discoverSPs();
  log->writeDebug("DiscoverSPs() found instances: " + std::to_string(count));
  // The second bound limits instance numbers to 0 through 255.
  for (int instance = 0; instance < count && instance < 256; ++instance) {
    if (op.checkingLine)
      log->writeDebug("Checking KVB communication");
    bool alive = false;
    {
      // Only the success of this read matters. Its reply goes to a separate, larger buffer and is
      // dropped, so the self-test buffer is not touched.
      dotCmd liveness(dotCmd::kRead, 2, 0, kLivenessPath, kDummyData);
      std::vector<unsigned char> livenessReply(kLivenessBufferSize, 0);
      int livenessLength = 0;
      alive = library->sendDotCommand(&liveness, livenessReply.data(), &livenessLength, instance, kLivenessBufferSize);
    }
    log->writeDebug(std::string(op.livenessLabel) + std::to_string(instance) + ". cmd_passed = " + (alive ? "1" : "0"));
    // An instance that does not answer is passed over without an error, unlike one that answers
    // here and then fails the self-test.
    if (!alive)
      continue;
    // The trace is built per instance, before the send, so the log shows the command even if the
    // call fails.
    log->writeDebug(trace(instance));
    const bool sent = library->sendDotCommand(&command, reply.data(), &length, instance, op.capacity);
    log->writeDebug(std::string(op.resultLabel) + (sent ? "1" : "0") + "\nDotCmdReturnDataLength = 0x" +
                    HexByte(static_cast<unsigned>(length)) + "\n");
    // Throwing ends the loop, so later instances are not asked. Records already appended for
    // earlier ones stay in the results and are still exported.
    if (!sent)
      Fail(log, op.sendFailure);
    if (length < op.minLength || length > op.maxLength)
      Fail(log, "Incorrect return data length.");
    log->writeDebug("Received DotCmdBuffer data: " + HexDump(reply.data(), reply.size(), 0, length, 10));
    // Nodes count from 1 while instances count from 0, so instance 0 becomes node 1. The decoder
    // runs only after the length has been accepted.
    AppendRecord(results, type, static_cast<unsigned char>(instance + 1), decode(reply.data()));
  }
  log->writeVerbose(std::string("Completed TPOSTSTATCollector::") + op.name + "()");
}

// The part of the trace common to all three card queries. Lengths come from the operation itself,
// so they match what is sent.
std::string CommandHead(const TCardOperation& op, int instance) {
  return "DotCmdType = 0x" + HexByte(op.type) + "\nDotCmdLength = 0x" + HexByte(op.pathLength) +
         "\nDotCmdDataLength = 0x" + HexByte(op.dataLength) + "\nspInstance = 0x" +
         HexByte(static_cast<unsigned>(instance));
}

} // namespace

void TPOSTSTATCollector::GetH8DataViaKVB(std::vector<TPOSTSTATDataContainer>* results) {
  // The Dravel variant is not built: nothing sets the flag, and it would
  // read a byte that its 2-byte reply does not hold.
  const TCardOperation op = {"GetH8DataViaKVB",
                             dotCmd::kPassThrough,
                             kSkarnPassThroughPath,
                             3,
                             kSkarnPassThroughData,
                             3,
                             kH8ViaKVBBufferSize,
                             4,
                             4,
                             "Checking dotCmd for spInstance#: ",
                             "Result of KVB pass-thru-Skarn cmd: Return code = ",
                             "KVB pass-thru-Skarn command failed to send successfully.",
                             false};
  POSTSTATMessage* log = fLog;
  RunCardOperation(
      fLog, fSPLibrary, op,
      [&](int instance) {
        // The 0x02 written here repeats the first byte of kSkarnPassThroughData and must change
        // with it.
        return "Sending KVB pass-thru-Skarn command: SkarnCmdLength = 0x" + HexByte(0x02) + "\nSkarnCmd = 0x" +
               HexByte(kSkarnSelfTest) + "\nSkarnExpectedcmd = 0x" + HexByte(kSkarnSelfTest) + "\nSkarnChecksum = 0x" +
               HexByte(kSkarnSelfTestChecksum) + "\n" + CommandHead(op, instance) +
               "\nDotCmd = " + ByteList(op.path, op.pathLength, ".") +
               "\nDotCmdData = " + ByteList(op.data, op.dataLength, " ");
      },
      eSkarn, results,
      [&](const unsigned char* reply) {
        std::vector<unsigned char> data;
        // The same byte and the same six bits as in GetH8DataViaSkarn, so an eSkarn record has one
        // layout whichever route produced it.
        for (unsigned i = 0; i < 6; ++i) {
          log->writeDebug(BitLine("DotCmdBuffer[2]", reply[2], 1u << i));
          data.push_back((reply[2] & (1u << i)) ? 1 : 0);
        }
        return data;
      });
}

void TPOSTSTATCollector::GetVTCDataViaKVB(std::vector<TPOSTSTATDataContainer>* results) {
  // Four data bytes go out, and a reply of four or five bytes is accepted; the decoder reads byte
  // 2, which both lengths contain.
  const TCardOperation op = {"GetVTCDataViaKVB",
                             dotCmd::kPassThrough,
                             kVTCPassThroughPath,
                             3,
                             kVTCPassThroughData,
                             4,
                             kVTCBufferSize,
                             4,
                             5,
                             "Checking dotCmd for spInstance#: ",
                             "Result of KVB pass-thru-VTC cmd: Return code = ",
                             "KVB pass-thru-VTC command failed to send successfully.",
                             false};
  POSTSTATMessage* log = fLog;
  RunCardOperation(
      fLog, fSPLibrary, op,
      [&](int instance) {
        return "DotCmd = " + ByteList(op.path, op.pathLength, ".") +
               "\nDotCmdData = " + ByteList(op.data, op.dataLength, " ") +
               "\nSending KVB pass-thru-VTC command: VTCRS485Addr = 0x" + HexByte(op.data[0]) + "\nVTCCmdLength = 0x" +
               HexByte(op.data[1]) + "\nVTCCmd = 0x" + HexByte(op.data[2]) + "\nVTCChecksum = 0x" +
               HexByte(op.data[3]) + "\n" + CommandHead(op, instance) + "\n";
      },
      eVTC, results,
      [&](const unsigned char* reply) {
        std::vector<unsigned char> data;
        // Only the low four bits count: 0x0A gives 0,1,0,1.
        for (unsigned i = 0; i < 4; ++i) {
          log->writeDebug(BitLine("DotCmdBuffer[2]", reply[2], 1u << i));
          data.push_back((reply[2] & (1u << i)) ? 1 : 0);
        }
        return data;
      });
}

void TPOSTSTATCollector::GetKVBData(std::vector<TPOSTSTATDataContainer>* results) {
  // A plain read addressed to the card itself, with a four-byte path and no pass-through. The data
  // length of 0 means the dummy byte is not part of the command.
  const TCardOperation op = {"GetKVBData",
                             dotCmd::kRead,
                             kKVBSelfTestPath,
                             4,
                             kDummyData,
                             0,
                             kKVBBufferSize,
                             4,
                             4,
                             "Checked dotCmd for spInstance#: ",
                             "Result of KVB cmd: Return code = ",
                             "KVB command failed to send successfully.",
                             true};
  POSTSTATMessage* log = fLog;
  RunCardOperation(
      fLog, fSPLibrary, op,
      [&](int instance) {
        const std::string head =
            "Parameters for KVB: " + CommandHead(op, instance) + "\nDotCmd = " + ByteList(op.path, op.pathLength, ".");
        // The data (none) follow as a message of their own.
        log->writeDebug(head);
        // RunCardOperation logs this returned text, so it appears after the head written just
        // above.
        return std::string("DotCmdData = ");
      },
      eKVB, results,
      [&](const unsigned char* reply) {
        std::vector<unsigned char> data;
        // Ten flags result, eight from byte 0 followed by two from byte 1. With 0x80 and 0x02 the
        // entries at positions 7 and 9 are 1 and the rest 0, so the order of the two loops fixes
        // the meaning of each position.
        for (unsigned i = 0; i < 8; ++i) {
          log->writeDebug(BitLine("DotCmdBuffer[0]", reply[0], 1u << i));
          data.push_back((reply[0] & (1u << i)) ? 1 : 0);
        }
        for (unsigned i = 0; i < 2; ++i) {
          log->writeDebug(BitLine("DotCmdBuffer[1]", reply[1], 1u << i));
          data.push_back((reply[1] & (1u << i)) ? 1 : 0);
        }
        return data;
      });
}
