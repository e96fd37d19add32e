#pragma once
// The tape provider's device layer over the SCSI generic driver's version 2
// interface: one write of a request header with the command block, one read
// of the reply header with the data. Every call goes through the device
// seam. Nothing here throws; failures are integer returns.
#include <string>

// One channel to a /dev/sgN node.
class genericScsi {
public:
  genericScsi();
  explicit genericScsi(std::string path);
  ~genericScsi();
  genericScsi(const genericScsi&) = delete;
  genericScsi& operator=(const genericScsi&) = delete;

  // Command timeout and the device's address; returns the descriptor.
  int initialize();
  // -1 when refused or when no whole reply header came back, the count
  // write returned when the request was not written whole, else the target
  // status of the reply (0 GOOD, 1 CHECK CONDITION, ...).
  int execScsiCommand(int cmdLen, char* cmd, int outLen, char* outData, int inLen, char* inData);
  // Data-in bytes the last reply actually carried.
  int getTransferred() const { return fTransferred; }

  int getSenseKey();
  int getASC();
  int getASCQ();
  int getHostCode();
  int getHaId();
  int getBusId();
  int getTargetId();
  int getLun();

private:
  int Execute(int cmdLen, char* cmd, int outLen, char* outData, int inLen, char* inData);
  void Open();

  unsigned char fSense[16];
  std::string fPath;
  int fHost = 0;
  int fChannel = 0;
  int fTarget = 0;
  int fLun = 0;
  int fDescriptor = -1;
  int fHostStatus = 0;
  int fTransferred = 0;
};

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
  // The lowest TapeAlert flag the drive reports set, -1 when none.
  int tapeAlert();
};
