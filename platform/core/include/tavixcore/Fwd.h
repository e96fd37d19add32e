#pragma once
#include <map>
#include <string>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace NQORVTAVIX20 {

class TCIMValue;
class TCIMDateTime;
class TCIMReference;

class ICIMNamespace;
class ICIMElement;
class ICIMNamedElement;
class ICIMClass;
class ICIMInstance;
class ICIMProperty;
class ICIMPropertyDecl;
class ICIMQualifier;
class ICIMQualifierDecl;
class ICIMMethodDecl;
class INamespaceProvider;
class INamespaceProviderManager;
class IProvider;
class ILogger;

// The context map passed to nearly every model, provider and consumer call.
typedef std::map<std::string, TCIMValue> TContextMap;

} // namespace NQORVTAVIX20
