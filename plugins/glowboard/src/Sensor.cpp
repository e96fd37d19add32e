/*
 * Gives the LED description objects their starting values: codes and indexes begin at zero, names
 * and lists begin empty. Only the access type carries a choice, between an LED read through its
 * own bytes and mask and an aggregate that follows child LEDs.
 */
#include "Sensor.h"
#include <utility>

TSensorEntity::TSensorEntity() : fType(0), fIndex(0) {}
TSensorEntity::TSensorEntity(unsigned char type, unsigned char index) : fType(type), fIndex(index) {}

TSensorLocation::TSensorLocation() : fName(0), fIndex(0) {}
TSensorLocation::TSensorLocation(unsigned char name, unsigned char index) : fName(name), fIndex(index) {}

TSensorStatus::TSensorStatus() : fValue(0) {}
TSensorStatus::TSensorStatus(unsigned char value) : fValue(value) {}

TSensorAccess::TSensorAccess() : fType(0), kAggregate(false), fBitMask(0) {}

TSensorAccess::TSensorAccess(unsigned char type, std::vector<unsigned char> data, unsigned char bitMask)
    : fType(type), kAggregate(false), fData(std::move(data)), fBitMask(bitMask) {}

// Marks the access as aggregate, with no bytes and a zero mask; the children are put into
// fAggregateSensors afterwards.
TSensorAccess::TSensorAccess(unsigned char type) : fType(type), kAggregate(true), fBitMask(0) {}

// Clearing the list drops this object's references only, so a child LED also held by a copy or a
// machine's list lives on.
TSensorAccess::~TSensorAccess() {
  fAggregateSensors.clear();
  fData.clear();
}

TSensor::TSensor() : fIndex(0) {}

TSensor::TSensor(std::string name, unsigned char index, TSensorEntity entity, TSensorAccess access,
                 TSensorStatus defaultState, TSensorStatus currentState, TSensorLocation location)
    : fName(std::move(name)), fIndex(index), fEntity(entity), fAccess(std::move(access)), fDefault(defaultState),
      fCurrent(currentState), fLocation(location) {}

TSensor::~TSensor() {}

TSensorMachine::TSensorMachine() {}
TSensorMachine::TSensorMachine(std::string machineType) : fMachineType(std::move(machineType)) {}

TSensorMachine::~TSensorMachine() { fSensors.clear(); }
