#pragma once
// The tape provider's device layer over the shared SCSI generic channel (in
// its tape style). Nothing here throws; failures are integer returns.
#include <string>

#include <sgchannel/GenericScsi.h>

// The five codes a tape test reports.
class result {
public:
  void setCode(std::string name, int value);
  int getCode(std::string name);

private:
  int statusCode = 0;
  int senseKey = 0;
  int tapeAlertFlag = 0;
  int QORVerrorCode = 0;
  int scsiId = 0;
};

// A SCSI device on a channel of its own.
class scsidev {
public:
  scsidev();
  ~scsidev();
  scsidev(const scsidev&) = delete;
  scsidev& operator=(const scsidev&) = delete;

  int initialize(std::string path, result* sink);
  int testUnitReady();
  int issueInq();
  int sendDiagnostics(char byte1);
  int getScsiId();
  int getHaId();
  int getVersion();
  const char* getVendor();
  const char* getProduct();

protected:
  genericScsi* channel() { return fChannel; }
  result* sink() { return fSink; }
  void StoreSense();

private:
  unsigned char fInquiry[96];
  std::string fPath;
  genericScsi* fChannel = nullptr;
  int fScsiId = 0;
  int fHost = 0;
  int fVersion = 0;
  int fLun = 0;
  std::string fVendor;
  std::string fProduct;
  result* fSink = nullptr;
};

class scsitape : public scsidev {
public:
  int eject();
  int issueDiag();
  int issueRWDiag();
  // The lowest TapeAlert flag the drive reports set, -1 when the whole page
  // came back with none set, kTapeAlertUnreadable when no flag is seen set
  // and the page could not be read whole (no reply, refused, not the
  // TapeAlert page, or cut short): a page not read is no clean page.
  static const int kTapeAlertUnreadable = -2;
  int tapeAlert();
};
