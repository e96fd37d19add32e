/*
 * Carries LED data by value between the steps of a request: TDataCollector returns a vector of
 * these, DeriveAggregateLEDs looks records up and adds more, and TXMLBuilder exports them.
 */
#pragma once
// One collected LED: what it is, the state it was found in and should
// show, and which service processor and expansion unit reported it.
#include <string>

class TOutDataContainer {
public:
  TOutDataContainer();
  // The unit index comes last, after the two texts.
  TOutDataContainer(unsigned char ledIndex, unsigned char currentState, unsigned char nominalState,
                    unsigned char sensorType, unsigned char sensorIndex, unsigned char locationName,
                    unsigned char locationIndex, unsigned char spNodeIndex, std::string ledName,
                    std::string otherIdentifyingString, unsigned char brennickUnitIndex);
  ~TOutDataContainer();
  // The members own their data, so a copy is independent of its source. With a destructor declared
  // there is no implicit move: a growing vector copies both texts.
  TOutDataContainer(const TOutDataContainer&) = default;
  TOutDataContainer& operator=(const TOutDataContainer&) = default;

  // No setter checks a range, and a wider number keeps its low 8 bits: 256 is stored as 0.
  void SetLEDIndex(unsigned char value) { LEDIndex = value; }
  void SetCurrentState(unsigned char value) { CurrentState = value; }
  void SetNominalState(unsigned char value) { NominalState = value; }
  void SetSensorType(unsigned char value) { SensorType = value; }
  // Not the index lookups use: FindRecord matches LEDName with LEDIndex, while an aggregate's type
  // and index here come from its entity.
  void SetSensorIndex(unsigned char value) { SensorIndex = value; }
  void SetLocationName(unsigned char value) { LocationName = value; }
  void SetLocationIndex(unsigned char value) { LocationIndex = value; }
  // Counted from 0; FindRecord compares it with the node asked for.
  void SetSPNodeIndex(unsigned char value) { SPNodeIndex = value; }
  void SetBrennickUnitIndex(unsigned char value) { BrennickUnitIndex = value; }
  void SetLEDName(std::string value) { LEDName = value; }
  void SetOtherIdentifyingString(std::string value) { OtherIdentifyingString = value; }

  // The numeric getters return bytes, which a stream prints as characters unless they are cast.
  unsigned char GetLEDIndex() const { return LEDIndex; }
  unsigned char GetCurrentState() const { return CurrentState; }
  unsigned char GetNominalState() const { return NominalState; }
  unsigned char GetSensorType() const { return SensorType; }
  unsigned char GetSensorIndex() const { return SensorIndex; }
  unsigned char GetLocationName() const { return LocationName; }
  unsigned char GetLocationIndex() const { return LocationIndex; }
  unsigned char GetSPNodeIndex() const { return SPNodeIndex; }
  unsigned char GetBrennickUnitIndex() const { return BrennickUnitIndex; }
  // Returns a copy, so the caller may keep it after the record is gone.
  std::string GetLEDName() const { return LEDName; }
  std::string GetOtherIdentifyingString() const { return OtherIdentifyingString; }

private:
  unsigned char LEDIndex;
  unsigned char CurrentState;
  unsigned char NominalState;
  unsigned char SensorType;
  unsigned char SensorIndex;
  unsigned char LocationName;
  unsigned char LocationIndex;
  unsigned char SPNodeIndex;
  unsigned char BrennickUnitIndex;
  std::string LEDName;
  std::string OtherIdentifyingString;
};
