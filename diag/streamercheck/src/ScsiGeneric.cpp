/*
 * Speaks to a tape drive through a genericScsi channel in the tape style and turns its answers
 * into status returns and codes in a result object. initialize has to come first, because it
 * creates the channel the other commands use and reads the INQUIRY data from which the SCSI
 * version is taken; that version later selects the self test form. Failed readiness checks,
 * diagnostics and alert reads leave their sense in the result passed to initialize, where the
 * caller finds it.
 */
#include "ScsiGeneric.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <devseam/DeviceSeam.h>

namespace {

const int kMaxReadinessWaits = 30;
const unsigned kReadinessPause = 2;
const int kInquiryBytes = 96;
const int kLogBytes = 512;
const int kTapeAlertPage = 0x2e;

const unsigned char inquiry_cmd[6] = {0x12, 0x00, 0x00, 0x00, 0x80, 0x00};
const unsigned char test_unit_ready[6] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char send_diags[6] = {0x1D, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char unload_cmd[6] = {0x1B, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char tape_alert_cmd[10] = {0x4D, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};

// Sends a copy because the channel takes a writable block and may change its second byte on a
// repeat. The length comes from the array type, so it cannot disagree with the block.
template <size_t N> int Send(genericScsi* channel, const unsigned char (&block)[N], int inLen, char* inData) {
  char copy[N];
  std::memcpy(copy, block, N);
  return channel->execScsiCommand(static_cast<int>(N), copy, 0, nullptr, inLen, inData);
}

} // namespace

// ---------------------------------------------------------------------------
// result

void result::setCode(std::string name, int value) {
  if (name == "statusCode")
    statusCode = value;
  else if (name == "senseKey")
    senseKey = value;
  else if (name == "tapeAlertFlag")
    tapeAlertFlag = value;
  else if (name == "QORVerrorCode")
    QORVerrorCode = value;
  else if (name == "scsiId")
    scsiId = value;
}

int result::getCode(std::string name) {
  if (name == "statusCode")
    return statusCode;
  if (name == "senseKey")
    return senseKey;
  if (name == "tapeAlertFlag")
    return tapeAlertFlag;
  if (name == "QORVerrorCode")
    return QORVerrorCode;
  if (name == "scsiId")
    return scsiId;
  // An unknown name yields -1, which is also a value a code may hold; setCode ignores unknown
  // names silently.
  return -1;
}

// ---------------------------------------------------------------------------
// scsidev

scsidev::scsidev() { std::memset(fInquiry, 0, sizeof(fInquiry)); }

scsidev::~scsidev() { delete fChannel; }

void scsidev::StoreSense() {
  // Packs the three sense values into one number, so key 2, ASC 3Ah and ASCQ 0 become 0x23A00.
  // Without a result object nothing is stored.
  if (fSink)
    fSink->setCode("senseKey", fChannel->getSenseKey() << 16 | fChannel->getASC() << 8 | fChannel->getASCQ());
}

int scsidev::initialize(std::string path, result* sink) {
  fSink = sink;
  fPath = path;
  // Allows initialize to be called again: the former channel is closed before a new one is opened.
  // On the first call the pointer is null and the delete does nothing.
  delete fChannel;
  fChannel = new genericScsi(path, TapeChannelStyle());
  fChannel->initialize();
  fScsiId = fChannel->getTargetId();
  fHost = fChannel->getHaId();
  fLun = fChannel->getLun();
  int status = Send(fChannel, inquiry_cmd, kInquiryBytes, reinterpret_cast<char*>(fInquiry));
  // When the INQUIRY fails, vendor, product and version keep their previous values, and the status
  // tells the caller so.
  if (status == 0) {
    fVendor.assign(reinterpret_cast<const char*>(fInquiry + 8), 8);
    fProduct.assign(reinterpret_cast<const char*>(fInquiry + 16), 16);
    fVersion = fInquiry[2] & 7;
    // A product name containing "DAT" overrides the reported version with 2, so such a drive is
    // sent the 0x04 and 0x07 self test forms first.
    if (fProduct.find("DAT") != std::string::npos)
      fVersion = 2;
  }
  return status;
}

int scsidev::testUnitReady() {
  int status = Send(fChannel, test_unit_ready, 0, nullptr);
  // Waits only while the drive answers CHECK CONDITION with ASC 04h, at most 30 times with a pause
  // of 2, and gives up at once on any other answer.
  for (int waits = 0; status == 1 && fChannel->getASC() == 0x04 && waits < kMaxReadinessWaits; ++waits) {
    devseam::Sleep(kReadinessPause);
    status = Send(fChannel, test_unit_ready, 0, nullptr);
  }
  // Asked once more in every case, and this answer alone is returned. A ready drive thus sees two
  // commands, and one that stays not ready sees 1 + 30 + 1 = 32.
  status = Send(fChannel, test_unit_ready, 0, nullptr);
  if (status != 0)
    StoreSense();
  return status;
}

int scsidev::issueInq() { return Send(fChannel, inquiry_cmd, kInquiryBytes, reinterpret_cast<char*>(fInquiry)); }

int scsidev::sendDiagnostics(char byte1) {
  char block[sizeof(send_diags)];
  std::memcpy(block, send_diags, sizeof(block));
  block[1] = byte1;
  int status = fChannel->execScsiCommand(sizeof(block), block, 0, nullptr, 0, nullptr);
  if (status != 0)
    StoreSense();
  return status;
}

int scsidev::getScsiId() { return fScsiId; }
int scsidev::getHaId() { return fHost; }
int scsidev::getVersion() { return fVersion; }
const char* scsidev::getVendor() { return fVendor.c_str(); }
const char* scsidev::getProduct() { return fProduct.c_str(); }

// ---------------------------------------------------------------------------
// scsitape

int scsitape::eject() { return Send(channel(), unload_cmd, 0, nullptr); }

// The version only picks the form tried first; a drive that refuses it as an illegal request is
// asked again by the channel in the other form.
int scsitape::issueDiag() { return sendDiagnostics(getVersion() == 3 ? 0x14 : 0x04); }

int scsitape::issueRWDiag() { return sendDiagnostics(getVersion() == 3 ? 0x15 : 0x07); }

int scsitape::tapeAlert() {
  unsigned char page[kLogBytes];
  std::memset(page, 0, sizeof(page));
  const int status = Send(channel(), tape_alert_cmd, kLogBytes, reinterpret_cast<char*>(page));
  if (status != 0) {
    // A status of -1 brought no usable reply, so there is no new sense to store.
    if (status > 0)
      StoreSense();
    return kTapeAlertUnreadable;
  }
  // Only what the page length covers of the bytes that actually came.
  const int got = channel()->getTransferred();
  if (got < 4 || (page[0] & 0x3f) != kTapeAlertPage)
    return kTapeAlertUnreadable;
  // The page length excludes the four header bytes: a length field of 01 40 is 320, which claims
  // 324 bytes in all.
  const int claimed = 4 + (page[2] << 8 | page[3]);
  // The walk stays within what arrived, what the buffer holds and what the page claims. If the
  // claim is not the smallest, part of the page is missing.
  const int limit = std::min(std::min(got, kLogBytes), claimed);
  bool whole = limit == claimed;
  int lowest = -1;
  for (int at = 4; at < limit;) {
    if (at + 4 > limit) {
      whole = false;
      break;
    }
    const int code = page[at] << 8 | page[at + 1];
    const int length = page[at + 3];
    // Each parameter is four bytes of header plus its own length, so one with a single value byte
    // advances the walk by 5. One that would cross the limit ends it and marks the page as
    // incomplete.
    if (at + 4 + length > limit) {
      whole = false;
      break;
    }
    // Codes outside 1 to 64 are skipped, as are parameters with no value byte. The lowest set flag
    // wins whatever the order in which the drive lists them.
    if (code >= 1 && code <= 64 && length >= 1 && (page[at + 4] & 0x01) && (lowest < 0 || code < lowest))
      lowest = code;
    at += 4 + length;
  }
  // A flag seen set is a finding even on a cut page; no flag is a pass
  // only when every byte of the page was there to look at.
  return lowest < 0 && !whole ? kTapeAlertUnreadable : lowest;
}
