#pragma once
// The LED description model: what the description file says about each LED
// and which LEDs a machine type has. Codes are positions in the text lists
// of the description document; every field is one byte.
#include <list>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>

class TSensor;
typedef std::list<boost::shared_ptr<TSensor>> TSensorList;

// What the LED reports on: sensor type code and which instance of it.
class TSensorEntity {
public:
  TSensorEntity();
  TSensorEntity(unsigned char type, unsigned char index);

  unsigned char fType;
  unsigned char fIndex;
};

// Where the LED sits: location name code and index at that location.
class TSensorLocation {
public:
  TSensorLocation();
  TSensorLocation(unsigned char name, unsigned char index);

  unsigned char fName;
  unsigned char fIndex;
};

// One LED state code.
class TSensorStatus {
public:
  TSensorStatus();
  explicit TSensorStatus(unsigned char value);

  unsigned char fValue;
};

// How the LED's state is read. An aggregate LED has no bytes of its own;
// its state follows the children, which a copy shares rather than copies.
class TSensorAccess {
public:
  TSensorAccess();
  TSensorAccess(unsigned char type, std::vector<unsigned char> data, unsigned char bitMask);
  // An aggregate access, its children still to come.
  explicit TSensorAccess(unsigned char type);
  ~TSensorAccess();
  TSensorAccess(const TSensorAccess&) = default;
  TSensorAccess& operator=(const TSensorAccess&) = default;

  unsigned char fType;
  bool kAggregate;
  std::vector<unsigned char> fData;
  TSensorList fAggregateSensors;
  unsigned char fBitMask;
};

// One LED of the description.
class TSensor {
public:
  TSensor();
  TSensor(std::string name, unsigned char index, TSensorEntity entity, TSensorAccess access, TSensorStatus defaultState,
          TSensorStatus currentState, TSensorLocation location);
  ~TSensor();
  TSensor(const TSensor&) = default;
  TSensor& operator=(const TSensor&) = default;

  std::string fName;
  unsigned char fIndex;
  TSensorEntity fEntity;
  TSensorAccess fAccess;
  TSensorStatus fDefault;
  TSensorStatus fCurrent;
  TSensorLocation fLocation;
};

// One machine entry: the LEDs of a machine type (the same objects as the
// document's LED list).
class TSensorMachine {
public:
  TSensorMachine();
  explicit TSensorMachine(std::string machineType);
  ~TSensorMachine();

  std::string fMachineType;
  TSensorList fSensors;
};
