#pragma once
// The optical provider's device layer: a CD or DVD drive behind the SCSI
// generic driver (UsbMass) or an IDE drive through the CD-ROM ioctls
// (idecdrom), and the tests strung together from their operations.
#include <string>
#include <sgchannel/GenericScsi.h>

// The outcome of one operation or test: (action, status) index the texts of
// the provider.
struct Results {
  int actionCode = 0;
  int statusCode = 0;
  int reserved = 0;
  int errorCode = 0;
  int senseKey = 0;
  int asc = 0;
  int ascq = 0;
};

class TOpticalDev {
public:
  virtual int EjectMedia(Results*) = 0;
  virtual int CheckVerify(Results*) = 0;
  virtual int Read(Results*) = 0;
  virtual int SendDiagnostic(Results*) = 0;
  virtual ~TOpticalDev() {}
};

class UsbMass : public TOpticalDev {
public:
  explicit UsbMass(std::string devicePath);
  ~UsbMass() override;
  UsbMass(const UsbMass&) = delete;
  UsbMass& operator=(const UsbMass&) = delete;

  int EjectMedia(Results*) override;
  int CheckVerify(Results*) override;
  int Read(Results*) override;
  int SendDiagnostic(Results*) override;

  int CdromRawReadFunction(unsigned char lba0, unsigned char lba1, unsigned char lba2, unsigned char lba3,
                           unsigned char len0, unsigned char len1, char* buffer, int bufferLength, Results*);
  int CdromReadTOCFunction(Results*, int* firstTrack, int* lastTrack);
  int CdromReadCapacityFunction(Results*, unsigned char* lba0, unsigned char* lba1, unsigned char* lba2,
                                unsigned char* lba3, unsigned long* blockLength);
  int CdromGetDriveGeometryFunction(Results*) { return 0; }
  int CdromReadQChannel(Results*) { return 0; }
  int GetMediaTypesEx(Results*) { return 0; }
  int Reserve(Results*) { return 0; }
  int Release(Results*) { return 0; }

private:
  int Send(const unsigned char* block, int length, char* inData, int inLength);
  void RecordSense(Results*);

  genericScsi* fChannel;
};

class idecdrom : public TOpticalDev {
public:
  explicit idecdrom(std::string devicePath);
  ~idecdrom() override;
  idecdrom(const idecdrom&) = delete;
  idecdrom& operator=(const idecdrom&) = delete;

  int EjectMedia(Results*) override;
  int CheckVerify(Results*) override;
  int Read(Results*) override;
  int SendDiagnostic(Results*) override;

private:
  int fDescriptor;
};

class OpticalTests {
public:
  explicit OpticalTests(std::string devicePath);
  ~OpticalTests();
  OpticalTests(const OpticalTests&) = delete;
  OpticalTests& operator=(const OpticalTests&) = delete;

  Results EjectTest();
  Results VerifyMediaInstalled();
  Results ReadErrorTest();
  Results SelfTest();

private:
  TOpticalDev* fDevice;
};
