#pragma once
// The interfaces through which the plug-in manager sees a plug-in written
// against the object model. A plug-in's entry class derives from
// IPluginCallbacks first and from one query interface second; the manager
// holds the IPluginCallbacks pointer and finds the query interface of the
// same object from it, so both bases must be public and polymorphic.
//
// The interfaces are header-only: every plug-in library carries its own copy
// of their inline destructors.
#include <plugin/Export.h>
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Fwd.h>

// The version of a plug-in of this system; one copy in each plug-in library.
const char kPluginVersion[] = "1.0";

namespace NQORVTAVIX20 {

// The version of the plug-in interface; one copy in each plug-in library.
const char qpxPluginInterfaceVersion[] = "1.0";

// The kind of a plug-in. It is a plain int so that a plug-in's GetType may be
// declared with either name, and so that it has the same width in the
// plain-function records.
typedef int qpxPluginType;
enum {
  eCollector = 0, // collects data in the collector passes
  eAnalyzer = 1,  // reads what the collectors delivered, in the analyzer passes
  eTransport = 2,
  eStorage = 3
};

// Identity and life cycle. The manager asks for the identity after the
// plug-in's library has finished loading, calls Init before the first request
// and DeInit after the last one, and PrepareForUnload last: the plug-in
// deletes its entry object there, and no call reaches it afterwards.
class PLUGIN_EXPORT IPluginCallbacks {
public:
  virtual ~IPluginCallbacks() {}
  virtual qpxPluginType GetType() = 0;
  virtual std::string GetName() = 0; // the display name
  // These two are part of the published interface; nothing here calls them.
  virtual std::string GetVersion() = 0;
  virtual std::string GetInterfaceVersion() = 0;
  virtual void PrepareForUnload() = 0;
  virtual void Init() = 0;
  virtual void DeInit() = 0;
};

// The data query: the plug-in adds its instances of the requested classes to
// `ns`. Failures leave as TTAVIXException or another std::exception.
class PLUGIN_EXPORT IPluginBasicQueryCallbacks {
public:
  virtual ~IPluginBasicQueryCallbacks() {}
  virtual void GetData(boost::shared_ptr<ICIMNamespace> ns, std::vector<boost::shared_ptr<ICIMClass>>& classes) = 0;
};

// The data query that also receives the request's context map (for example
// "kqPath"). It takes the place of IPluginBasicQueryCallbacks as the second
// base of the entry class.
class PLUGIN_EXPORT IPluginAdvancedQueryCallbacks {
public:
  virtual ~IPluginAdvancedQueryCallbacks() {}
  virtual void GetData(boost::shared_ptr<ICIMNamespace> ns, std::vector<boost::shared_ptr<ICIMClass>>& classes,
                       std::map<std::string, TCIMValue> context) = 0;
  // Part of the published interface; nothing here calls it.
  virtual std::string GetPropertySpecificationDocument() = 0;
};

} // namespace NQORVTAVIX20
