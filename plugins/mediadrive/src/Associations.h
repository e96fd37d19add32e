#pragma once
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {
namespace NMediaDrive {

using TClassList = std::vector<boost::shared_ptr<ICIMClass>>;

extern const char kPageAssociationClass[];
extern const char kLogAssociationClass[];
extern const char kStatisticsAssociationClass[];

// The class of that name, or empty when the namespace has none (status 15
// or an empty answer); other failures go on.
boost::shared_ptr<ICIMClass> FindClass(ICIMNamespace& ns, const std::string& name);

// Creates in `ns` the association instances of the first requested class,
// when it is one of the three; nothing else. It reads no hardware, keeps no
// state and writes no log; exceptions of the object model go on.
void BuildAssociations(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested);

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
