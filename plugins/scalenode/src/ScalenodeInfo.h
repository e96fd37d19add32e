#pragma once
// The entry class of the scalability-port collector: it registers, names the
// plug-in and runs one data object per requested class.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {
namespace NScalenode {

class TScalenode;

class TScalenodeInfoCallbacks : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
  // Registers with the plug-in manager; TTAVIXException 3 without one.
  TScalenodeInfoCallbacks();
  ~TScalenodeInfoCallbacks() override;

  qpxPluginType GetType() override;
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetInterfaceVersion() override;
  void PrepareForUnload() override;
  void Init() override;
  void DeInit() override;
  void GetData(boost::shared_ptr<ICIMNamespace> ns, std::vector<boost::shared_ptr<ICIMClass>>& classes) override;

  // Runs one data object; whatever it throws is absorbed here.
  int RetrieveDataForClass(TScalenode* data);

private:
  TPluginManagerProvider* fProvider = nullptr;
};

template <class T> void deletePtr(T*& pointer) {
  if (pointer)
    delete pointer;
  pointer = nullptr;
}

// Creates the entry object, which registers itself; never throws.
void TScalenodeInfoInit();

} // namespace NScalenode
} // namespace NQORVTAVIX20
