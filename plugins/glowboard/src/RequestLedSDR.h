#pragma once
// The management controller's OEM LED sensor data records: which LEDs a
// machine has when the LED description lists none for it.
#include <string>
#include <vector>
#include <mgmtdriver/IPMIRequest.h>

namespace NQORVTAVIX20 {
class SPLibrary;
}
class LogMessage;

// One OEM LED record, as the first 15 record bytes give it.
class TLedSDR {
public:
  TLedSDR();
  TLedSDR(unsigned char recordIdMSB, unsigned char recordIdLSB, unsigned char sdrVersion, unsigned char recordType,
          unsigned char recordLength, unsigned int manufacturerID, unsigned char oemType, unsigned char entityID,
          unsigned char entityInstance, unsigned char led1Identifier, unsigned char led2Identifier,
          unsigned char colorSet, unsigned char location);
  ~TLedSDR();

  unsigned char GetRecordID_MSB() const { return RecordID_MSB; }
  unsigned char GetRecordID_LSB() const { return RecordID_LSB; }
  unsigned char GetSDRVersion() const { return SDRVersion; }
  unsigned char GetRecordType() const { return RecordType; }
  unsigned char GetRecordLength() const { return RecordLength; }
  unsigned int GetManufacturerID() const { return ManufacturerID; }
  unsigned char GetOEMType() const { return OEMType; }
  unsigned char GetEntityID() const { return EntityID; }
  unsigned char GetEntityInstance() const { return EntityInstance; }
  unsigned char GetLED1Identifier() const { return LED1Identifier; }
  unsigned char GetLED2Identifier() const { return LED2Identifier; }
  unsigned char GetColorSet() const { return ColorSet; }
  unsigned char GetLocation() const { return Location; }

  void SetRecordID_MSB(unsigned char v) { RecordID_MSB = v; }
  void SetRecordID_LSB(unsigned char v) { RecordID_LSB = v; }
  void SetSDRVersion(unsigned char v) { SDRVersion = v; }
  void SetRecordType(unsigned char v) { RecordType = v; }
  void SetRecordLength(unsigned char v) { RecordLength = v; }
  void SetManufacturerID(unsigned int v) { ManufacturerID = v; }
  void SetOEMType(unsigned char v) { OEMType = v; }
  void SetEntityID(unsigned char v) { EntityID = v; }
  void SetEntityInstance(unsigned char v) { EntityInstance = v; }
  void SetLED1Identifier(unsigned char v) { LED1Identifier = v; }
  void SetLED2Identifier(unsigned char v) { LED2Identifier = v; }
  void SetColorSet(unsigned char v) { ColorSet = v; }
  void SetLocation(unsigned char v) { Location = v; }

private:
  unsigned char RecordID_MSB;
  unsigned char RecordID_LSB;
  unsigned char SDRVersion;
  unsigned char RecordType;
  unsigned char RecordLength;
  unsigned int ManufacturerID;
  unsigned char OEMType;
  unsigned char EntityID;
  unsigned char EntityInstance; // zero-based: the record's instance minus one
  unsigned char LED1Identifier;
  unsigned char LED2Identifier;
  unsigned char ColorSet;
  unsigned char Location;
  LogMessage* fLog;
};

// Walks the SDR repository once and keeps its OEM LED records.
class TRequestLedSDR {
public:
  enum : int {
    kRspBufSize = 312,
    // The record bytes each Get SDR asks for: the header and the LED fields.
    kRecordBytesAsked = 15,
    // No repository holds more distinct record ids than this.
    kMaxRecordRequests = 65536
  };

  TRequestLedSDR();
  ~TRequestLedSDR();

  // 0: the walk reached the end; 1: it stopped early (a failed request or
  // a chain of record ids that comes round again). The records read before
  // stay in `records` either way.
  int IPMIGetAllLedSDRs(std::vector<TLedSDR>* records);
  int IPMIReserveSDR();
  // 0 an LED record (fields set), 4 another record, 2 a record cut short
  // (skipped; the next id is kept), 1 a failure or a reply without the next
  // record id.
  int IPMIGetLEDInstance(TLedSDR* record);
  void printLedSDRVector(std::vector<TLedSDR>* records);

  // Open to the walker's tests.
  NQORVTAVIX20::s_IPMI_REQUEST fRequest;
  unsigned char fRspBuf[kRspBufSize];
  unsigned char fReservationID[2]; // high byte first
  unsigned char fRecordID[2];
  unsigned char fNextRecordID[2];
  unsigned char fNetFn;
  unsigned char fLUN;
  unsigned char fCmd;
  int fRspLength;
  NQORVTAVIX20::SPLibrary* fSPLibrary;
  LogMessage* fLog;

private:
  TRequestLedSDR(const TRequestLedSDR&) = delete;
  TRequestLedSDR& operator=(const TRequestLedSDR&) = delete;

  // Builds fRequest and copies it to the head of fRspBuf.
  void Build(unsigned char netFn, unsigned char cmd, const unsigned char* data, size_t dataLength);
  std::string RequestDump() const;
  std::string ReplyDump() const;
};
