/*
 * Runs one diagnostic on one tape drive and leaves the outcome as named codes for the caller to
 * read. The constructor opens the node and records whether that worked; a test asks NotReady
 * first, so a drive that failed to open gets fixed codes and no command. Five tests are one-line
 * calls of Step that differ in command and status numbers, while the alert check stores a flag
 * number, which the text table here turns into a sentence.
 */
#include "TapeTests.h"

namespace {

// The position is the flag number, so entries must not be moved or dropped. The empty texts at 0,
// 25 and 28 hold places: without the one at 25, flag 26 would report the power supply instead of
// the fan.
const char* const kAlertTexts[] = {
    "",
    "Read performance degraded.",
    "Write performance degraded.",
    "Operation stopped because of a read or write error.",
    "Read and/or write performance is severely degraded or has failed.",
    "Read failure: data cannot be read from the tape.",
    "Write failure: data cannot be written to the tape.",
    "The tape is worn out and should be replaced.",
    "The current tape is not data backup quality.",
    "The current tape is write protected.",
    "Media removal is currently prevented.",
    "The current tape is for cleaning only.",
    "The current tape contains data in an unsupported format.",
    "The tape has snapped but the media can be ejected.",
    "The tape has snapped and the media cannot be ejected.",
    "The current tape has a cartridge memory failure.",
    "The tape was ejected during a read or write.",
    "The current tape is read-only.",
    "The current tape has a corrupted directory structure.",
    "The current cartridge is nearing overuse.",
    "The tape drive needs cleaning immediately.",
    "The tape drive needs cleaning soon.",
    "The cleaning cartridge is nearing overuse.",
    "The cleaning cartridge is invalid for this tape drive.",
    "The current cartridge needs retensioning.",
    "",
    "The tape drives cooling fan has failed.",
    "The tape drive enclosure power supply failed.",
    "",
    "Drive maintenance is required.",
    "A hardware failure has occurred. Please reset.",
    "A hardware failure has occurred. Please cycle power.",
    "The tape drive is having trouble communicating with the host.",
    "An error has occurred which requires the media to be ejected.",
    "The firware download failed.",
};

const int kAlertTextCount = static_cast<int>(sizeof(kAlertTexts) / sizeof(kAlertTexts[0]));

} // namespace

const char* tapeAlert::getStringFromCode(int flag) {
  // Flags come from the drive, so both ends are checked: -1, 0 and 35 give "", and 34 is the last
  // with a text.
  return flag > 0 && flag < kAlertTextCount ? kAlertTexts[flag] : "";
}

scsitapeTest::scsitapeTest(std::string path) {
  fReady = true;
  if (initialize(path, &fCodes) != 0)
    fReady = false;
  // Set after initialize, which gets the same codes, so that both start at -1 whatever it left
  // there.
  fCodes.setCode("senseKey", -1);
  fCodes.setCode("tapeAlertFlag", -1);
}

bool scsitapeTest::NotReady() {
  if (fReady) {
    fCodes.setCode("scsiId", getScsiId());
    return false;
  }
  fCodes.setCode("statusCode", 5);
  fCodes.setCode("QORVerrorCode", 1);
  fCodes.setCode("scsiId", -1);
  fCodes.setCode("senseKey", -1);
  return true;
}

void scsitapeTest::Step(bool needsTape, int (scsitape::*operation)(), int passed, int failed, int failError) {
  if (NotReady())
    return;
  // Only the readiness check ends in status 15. loadTapeTest passes needsTape as false because
  // that check is its operation, so a missing tape gives its own status 4.
  if (needsTape && testUnitReady() != 0) {
    fCodes.setCode("statusCode", 15);
    fCodes.setCode("QORVerrorCode", 199);
    return;
  }
  const bool ok = (this->*operation)() == 0;
  fCodes.setCode("statusCode", ok ? passed : failed);
  fCodes.setCode("QORVerrorCode", ok ? 0 : failError);
}

void scsitapeTest::presenceTest() { Step(false, &scsitapeTest::issueInq, 1, 2, 1); }
void scsitapeTest::loadTapeTest() { Step(false, &scsitapeTest::testUnitReady, 3, 4, 199); }
void scsitapeTest::ejectTapeTest() { Step(true, &scsitapeTest::eject, 6, 7, 199); }
void scsitapeTest::driveSelfTest() { Step(true, &scsitapeTest::issueDiag, 8, 9, 199); }
void scsitapeTest::driveRWSelfTest() { Step(true, &scsitapeTest::issueRWDiag, 10, 11, 199); }

void scsitapeTest::tapeAlertCheck() {
  if (NotReady())
    return;
  const int flag = tapeAlert();
  // Handled before the flag is stored: an unreadable page leaves tapeAlertFlag at -1, and only
  // status 12 tells it from a drive without alerts.
  if (flag == kTapeAlertUnreadable) {
    fCodes.setCode("statusCode", kStatusAlertUnreadable);
    fCodes.setCode("QORVerrorCode", 199);
    return;
  }
  fCodes.setCode("tapeAlertFlag", flag);
  // -1 stands for no raised flag. Flag 20 gives status 14 with error 199, -1 gives 13 with 0.
  bool clear = fCodes.getCode("tapeAlertFlag") == -1;
  fCodes.setCode("statusCode", clear ? 13 : 14);
  fCodes.setCode("QORVerrorCode", clear ? 0 : 199);
}
