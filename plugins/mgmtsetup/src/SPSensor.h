#pragma once
// One environmental sensor reading of a service processor.
#include <cstdint>
#include <string>

class TSPSensor {
public:
  TSPSensor() = default;
  // A reading of the integrated processor: always node 0.
  TSPSensor(uint16_t instance, int32_t currentReading, uint16_t baseUnits, int32_t unitModifier,
            std::string description)
      : Instance(instance), CurrentReading(currentReading), BaseUnits(baseUnits), UnitModifier(unitModifier),
        Description(std::move(description)) {}
  TSPSensor(uint16_t node, uint16_t instance, int32_t currentReading, uint16_t baseUnits, int32_t unitModifier,
            std::string description)
      : Node(node), Instance(instance), CurrentReading(currentReading), BaseUnits(baseUnits),
        UnitModifier(unitModifier), Description(std::move(description)) {}

  uint16_t GetNode() const { return Node; }
  uint16_t GetInstance() const { return Instance; }
  int32_t GetCurrentReading() const { return CurrentReading; }
  uint16_t GetBaseUnits() const { return BaseUnits; }
  int32_t GetUnitModifier() const { return UnitModifier; }
  std::string GetDescription() const { return Description; }

  void SetNode(uint16_t v) { Node = v; }
  void SetInstance(uint16_t v) { Instance = v; }
  void SetCurrentReading(int32_t v) { CurrentReading = v; }
  void SetBaseUnits(uint16_t v) { BaseUnits = v; }
  void SetUnitModifier(int32_t v) { UnitModifier = v; }
  void SetDescription(std::string v) { Description = std::move(v); }

private:
  uint16_t Node = 0;          // service-processor instance, from 0
  uint16_t Instance = 0;      // row of the command table or position in the chip's reply
  int32_t CurrentReading = 0; // times ten to the UnitModifier, in BaseUnits
  uint16_t BaseUnits = 0;     // CIM code: 2 degrees C, 5 volts, 19 RPM, 65 percent
  int32_t UnitModifier = 0;
  std::string Description;
};
