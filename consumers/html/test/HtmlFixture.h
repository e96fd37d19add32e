#pragma once
// Fixture snapshots of the HTML report's tests.
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace htmltest {

// The CIM-XML document test/data/<name> loaded into a fresh namespace.
boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> LoadSnapshot(const std::string& name = "snapshot.xml");

// The directory of the test's fixtures and golden files.
std::string DataDir();

} // namespace htmltest
