#pragma once
// Inside the broker: the values and objects behind the CMPI handles.
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>
#include <cmpi/Broker.h>

namespace NQORVTAVIX20 {
namespace NCMPIBroker {

struct TPathData;
struct TInstanceData;

// One value as the broker keeps it; objects are made from it whenever a
// provider reads it, so what a provider holds is never shared.
struct TValue {
  CMPIType type = CMPI_null; // element type | CMPI_ARRAY for arrays
  bool null = true;
  CMPIValue num{};           // the numeric members only
  std::string text;          // string and date-time
  std::shared_ptr<const TPathData> path;
  std::shared_ptr<const TInstanceData> instance;
  std::vector<TValue> elements;

  static TValue Null(CMPIType t) {
    TValue v;
    v.type = t;
    return v;
  }
};

struct TPathData {
  std::string host;
  std::string nameSpace;
  std::string className;
  std::vector<std::pair<std::string, TValue>> keys;
};

struct TProperty {
  std::string name;
  CMPIType declared = CMPI_null;
  bool key = false;
  TValue value;
};

struct TInstanceData {
  std::string host;
  std::string nameSpace;
  std::string className;
  std::vector<TProperty> properties;
};

bool EqualNoCase(const std::string& a, const std::string& b);
// The canonical text of a path.
std::string PathText(const TPathData& path);
TPathData PathOf(const TInstanceData& instance);

} // namespace NCMPIBroker
} // namespace NQORVTAVIX20
