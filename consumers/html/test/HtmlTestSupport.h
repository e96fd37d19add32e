#pragma once
// Helpers of the HTML writer's tests: golden files, the core log, and a
// writer set up on a temporary output directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <tavixcore/Logger.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include "HtmlFixture.h"
#include "HtmlWriter.h"
#include "testing/Golden.h"
#include "testing/ModelBuilder.h"
#include "testing/TempDir.h"

namespace htmltest {

using namespace NQORVTAVIX20;
typedef TCIMValue::TCIMType T;

// Compares a text with the golden file test/data/<name> (see
// tavixtest::ExpectGoldenFile for TAVIX_UPDATE_GOLDEN).
inline void ExpectGolden(const std::string& actual, const std::string& name) {
  tavixtest::ExpectGoldenFile(actual, DataDir() + "/" + name);
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline void ClearLog() { TRootObject::GetCoreLogger()->ReleaseLogEntries(); }

// True when the core log holds an entry of that severity with exactly that text.
inline bool LogHas(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  for (const ILogger::TLogEntry& entry : TRootObject::GetCoreLogger()->GetLogEntries())
    if (entry.severity == severity && entry.message == text)
      return true;
  return false;
}

// Entries of that severity whose text begins with `prefix`.
inline int LogCount(ILogger::ETAVIXLogSeverity severity, const std::string& prefix) {
  int n = 0;
  for (const ILogger::TLogEntry& entry : TRootObject::GetCoreLogger()->GetLogEntries())
    if (entry.severity == severity && entry.message.compare(0, prefix.size(), prefix) == 0)
      ++n;
  return n;
}

inline TCIMValue Strings(const std::vector<std::string>& texts) {
  std::vector<TCIMValue> elements;
  for (const std::string& t : texts)
    elements.push_back(TCIMValue(t));
  return TCIMValue(T(T::eString), 0, elements);
}

inline TCIMValue Bytes(size_t count, unsigned first = 0) {
  std::vector<TCIMValue> elements;
  for (size_t i = 0; i < count; ++i)
    elements.push_back(TCIMValue(static_cast<unsigned char>((first + i) & 0xFF)));
  return TCIMValue(T(T::eUint8), 0, elements);
}

inline void DeclareDisplayName(const boost::shared_ptr<ICIMNamespace>& ns) {
  ns->AllocateQualifierDecl("DisplayName", TCIMValue::Null(T::eString), ICIMQualifierDecl::eScopeAny,
                            ICIMQualifierDecl::eFlavorDefault);
}

// The fixture snapshot's root path: this module's source directory, whose
// data/ holds the assets.
inline std::string AssetRoot() { return HTML_SOURCE_DIR; }

// A writer initialized on a fresh output directory "out" inside a
// temporary directory.
struct TWriterRun {
  tavixtest::TempDir tmp;
  THtmlWriter writer;
  std::string out;

  explicit TWriterRun(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& mode = std::string(),
                      const std::string& root = AssetRoot())
      : out(tmp.file("out")) {
    TContextMap context;
    context["filename"] = TCIMValue(out);
    if (!mode.empty())
      context["mode"] = TCIMValue(mode);
    writer.Initialize(ns, context, root);
  }
  std::string File(const std::string& name) const { return out + "/" + name; }
  std::string Read(const std::string& name) const { return tavixtest::ReadFile(File(name)); }
  // A page written by the test body between OpenReport and CloseReport.
  std::string Page() const { return Read("page.html"); }
  void Open() { writer.OpenReport(out + "/page"); }
};

} // namespace htmltest
