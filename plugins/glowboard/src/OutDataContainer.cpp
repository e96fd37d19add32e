/*
 * Constructs the LED record, either blank or with every field given, and checks no value.
 */
#include "OutDataContainer.h"
#include <utility>

// Zeros and empty texts mark what was not set: the aggregate records of DeriveAggregateLEDs keep
// unit index 0 this way.
TOutDataContainer::TOutDataContainer()
    : LEDIndex(0), CurrentState(0), NominalState(0), SensorType(0), SensorIndex(0), LocationName(0), LocationIndex(0),
      SPNodeIndex(0), BrennickUnitIndex(0) {}

// The texts arrive by value and are moved into place, so a caller's temporary is not copied again.
TOutDataContainer::TOutDataContainer(unsigned char ledIndex, unsigned char currentState, unsigned char nominalState,
                                     unsigned char sensorType, unsigned char sensorIndex, unsigned char locationName,
                                     unsigned char locationIndex, unsigned char spNodeIndex, std::string ledName,
                                     std::string otherIdentifyingString, unsigned char brennickUnitIndex)
    : LEDIndex(ledIndex), CurrentState(currentState), NominalState(nominalState), SensorType(sensorType),
      SensorIndex(sensorIndex), LocationName(locationName), LocationIndex(locationIndex), SPNodeIndex(spNodeIndex),
      BrennickUnitIndex(brennickUnitIndex), LEDName(std::move(ledName)),
      OtherIdentifyingString(std::move(otherIdentifyingString)) {}

TOutDataContainer::~TOutDataContainer() {}
