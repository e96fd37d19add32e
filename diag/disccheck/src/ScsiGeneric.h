#pragma once
// The optical provider's own channel to a SCSI generic node (version 2
// interface through the device seam). Unlike the tape provider's it leaves
// the driver's command timeout alone, says nothing when the node cannot be
// opened and never sends a command twice.
#include <string>

class genericScsi {
public:
  genericScsi();
  explicit genericScsi(std::string path);
  ~genericScsi();
  genericScsi(const genericScsi&) = delete;
  genericScsi& operator=(const genericScsi&) = delete;

  // The device's address; returns the descriptor.
  int initialize();
  // -1 when refused or when no whole reply header came back, the count
  // write returned when the request was not written whole, else the target
  // status of the reply (0 GOOD).
  int execScsiCommand(int cmdLen, char* cmd, int outLen, char* outData, int inLen, char* inData);

  int getSenseKey();
  int getASC();
  int getASCQ();
  int getHostCode();
  int getHaId();
  int getBusId();
  int getTargetId();
  int getLun();

private:
  void Open();

  unsigned char fSense[16];
  std::string fPath;
  int fHost = 0;
  int fChannel = 0;
  int fTarget = 0;
  int fLun = 0;
  int fDescriptor = -1;
  int fHostStatus = 0;
};
