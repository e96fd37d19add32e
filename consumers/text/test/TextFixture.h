#pragma once
// A small namespace for the text report's tests, and golden-file checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Repository.h>
#include "testing/Golden.h"
#include "testing/ModelBuilder.h"
#include "testing/TempDir.h"

namespace texttest {

using namespace NQORVTAVIX20;
typedef TCIMValue::TCIMType T;

inline TCIMValue Strings(const std::vector<std::string>& texts) {
  std::vector<TCIMValue> elements;
  for (const auto& t : texts)
    elements.push_back(TCIMValue(t));
  return TCIMValue(T(T::eString), 0, elements);
}

inline void DeclareDisplayName(const boost::shared_ptr<ICIMNamespace>& ns) {
  ns->AllocateQualifierDecl("DisplayName", TCIMValue::Null(T::eString), ICIMQualifierDecl::eScopeAny,
                            ICIMQualifierDecl::eFlavorDefault);
}

// T_Disk: Name (key), Model, Capacity (labelled "Capacity (GB)"), Paths
// (string array), Empty (never set).
inline boost::shared_ptr<ICIMNamespace> MakeDiskNamespace() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  DeclareDisplayName(ns);
  boost::shared_ptr<ICIMClass> disk = tavixtest::AddClass(
      ns, "T_Disk", "",
      {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString)), tavixtest::Prop("Model", TCIMValue::Null(T::eString)),
       tavixtest::Prop("Capacity", TCIMValue::Null(T::eUint32)),
       tavixtest::Prop("Paths", TCIMValue::Null(T::eString | T::eArrayFlag)),
       tavixtest::Prop("Empty", TCIMValue::Null(T::eString))});
  tavixtest::AddQualifier(*tavixtest::MutableDecl(disk, "Capacity"), ns, "DisplayName", TCIMValue("Capacity (GB)"));
  return ns;
}

// Compares a text with the golden file test/data/<name> (see
// tavixtest::ExpectGoldenFile for TAVIX_UPDATE_GOLDEN).
inline void ExpectGolden(const std::string& actual, const std::string& name) {
  tavixtest::ExpectGoldenFile(actual, std::string(TEXT_GOLDEN_DIR) + "/" + name);
}

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

} // namespace texttest
