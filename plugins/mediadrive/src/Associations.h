#pragma once
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {
namespace NMediaDrive {

using TClassList = std::vector<boost::shared_ptr<ICIMClass>>;

extern const char kPageAssociationClass[];
extern const char kLogAssociationClass[];
extern const char kStatisticsAssociationClass[];

// Creates in `ns` the association instances of the first requested class,
// when it is one of the three; nothing else. It reads no hardware, keeps no
// state and writes no log; exceptions of the object model go on.
void BuildAssociations(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested);

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
