#pragma once
// The port collection shared by the plug-in's two data classes: the port
// table is read once per process and every present port becomes one
// property map.
#include <sstream>
#include <string>
#include <vector>
#include <pluginsupport/ValueText.h>
#include "Scalenode.h"

namespace NQORVTAVIX20 {
namespace NScalenode {

class TScalenodePort;

// Inserts when the value is not null; an existing key keeps its value.
template <class TMap> void InsertProperty(TMap* map, std::string name, TCIMValue value) {
  if (!value.IsNull())
    map->insert(std::make_pair(name, value));
}

// Inserts a string value when the text is not empty; an existing key keeps
// its value.
template <class TMap> void InsertStringProperty(TMap* map, std::string name, std::string text) {
  if (!text.empty())
    map->insert(std::make_pair(name, TCIMValue(text)));
}

template <class T> std::string dataToString(T value) { return NQORVTAVIX20::pluginsupport::StreamText(value); }

template <class T> std::string dataToHexString(T value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

class TScalenodeData : public TScalenode {
public:
  TScalenodeData();
  explicit TScalenodeData(boost::shared_ptr<ICIMClass> cls);
  TScalenodeData(boost::shared_ptr<ICIMClass> cls, TPluginManagerProvider* provider);
  ~TScalenodeData() override;

  bool GetCIMInstances(std::string className) override;
  using TScalenode::GetCIMInstances;
  // Reads the ports, the first time in the process only.
  void CollectData() override;

  void PopulateData();
  void GetZELTAKeyProperties(TPropertyMap* map);
  TCIMValue GetIntCimValue(std::vector<unsigned char> codes);
  std::vector<unsigned char> ProcessRegOther(unsigned int control, unsigned int error, unsigned short port,
                                             TPropertyMap* map);
  std::vector<unsigned char> ProcessRegBexter(unsigned int control, unsigned int error, unsigned short port,
                                              TPropertyMap* map);

  // One collection per process, shared by every data object.
  static bool fDataAlreadyCollected;
  static std::vector<TPropertyMap> fZELTAPortMapData;
  static unsigned char fMaxChassis;

protected:
  TScalenodePort* fPort = nullptr;
};

} // namespace NScalenode
} // namespace NQORVTAVIX20
