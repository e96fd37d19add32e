#pragma once
// Shared with every library that rebuilds the key bindings of a reference
// (the CIM-XML writer, the snapshot comparison). Header only: each library
// has its own copy and none exports it.
#include <map>
#include <string>
#include <utility>
#include <tavixcore/CIMValue.h>

namespace NQORVTAVIX20 {

// Collects key bindings into the caller's map, which must outlive the
// callback. The first value given for a name stays; later ones are dropped.
// Wrap it in a boost::function<bool(std::pair<std::string, TCIMValue>)> for
// TCIMReference::EnumerateKeyBindings.
class TAddKeyBindingsToMapCallback {
public:
  explicit TAddKeyBindingsToMapCallback(std::map<std::string, TCIMValue>& map) : fMap(&map) {}
  ~TAddKeyBindingsToMapCallback() {}

  bool operator()(std::pair<std::string, TCIMValue> binding) {
    fMap->insert(std::move(binding)); // insert keeps an existing entry
    return true;
  }

private:
  std::map<std::string, TCIMValue>* fMap;
};

} // namespace NQORVTAVIX20
