#pragma once
// A channel to one /dev/sgN node over the SCSI generic driver's version 2
// interface: one write of a request header with the command block, one read
// of the reply header with the data. Every call goes through the device
// seam. Nothing here throws; failures are integer returns.
#include <sgchannel/Export.h>
#include <string>

// Where the providers' channels differ. The plain channel leaves the
// driver's command timeout alone, says nothing when the node cannot be
// opened and never sends a command twice.
struct SGCHANNEL_EXPORT TScsiChannelStyle {
  // Sets the command timeout (kScsiCommandTimeoutTicks) before the first
  // command.
  bool setTimeout = false;
  // Names on standard error a node that cannot be opened or is no SCSI
  // generic node.
  bool sayOpenFailure = false;
  // A SEND DIAGNOSTIC refused as an illegal request is asked once more in
  // its partner form (self test with and without the page format bit).
  bool retrySendDiagnostic = false;
};

// The tape provider's channel: every difference above.
SGCHANNEL_EXPORT TScsiChannelStyle TapeChannelStyle();

// 600 s in the driver's 1/100 s ticks: a tape self test may take minutes.
const int kScsiCommandTimeoutTicks = 60000;
// Request and reply each, header included: what the driver takes at once.
const int kScsiMaxTransfer = 32768;

class SGCHANNEL_EXPORT genericScsi {
public:
  genericScsi();
  explicit genericScsi(std::string path, const TScsiChannelStyle& style = TScsiChannelStyle());
  ~genericScsi();
  genericScsi(const genericScsi&) = delete;
  genericScsi& operator=(const genericScsi&) = delete;

  // The command timeout where the style sets one, and the device's address;
  // returns the descriptor.
  int initialize();
  // -1 when refused, when the request was not written whole, when no whole
  // reply header came back or when the adapter or the driver reports that
  // the command did not reach the device; else the target status of the
  // reply (0 GOOD, 1 CHECK CONDITION, ...).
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
  TScsiChannelStyle fStyle;
  int fHost = 0;
  int fChannel = 0;
  int fTarget = 0;
  int fLun = 0;
  int fDescriptor = -1;
  int fHostStatus = 0;
  int fTransferred = 0;
};
