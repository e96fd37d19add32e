#include "TextNamespaceConsumer.h"

#include <vector>
#include <report/Report.h>
#include <tavixcore/OSSpecific.h>
#include "TextWriter.h"

namespace NQORVTAVIX20 {

boost::shared_ptr<TTextNamespaceConsumer> TTextNamespaceConsumer::fgInstance;

namespace {

// Consumers replaced by a later Initialize, kept for their borrowers.
std::vector<boost::shared_ptr<TTextNamespaceConsumer>>& Retired() {
  static std::vector<boost::shared_ptr<TTextNamespaceConsumer>> retired;
  return retired;
}

} // namespace

TTextNamespaceConsumer::TTextNamespaceConsumer(std::string rootPath) : fRootPath(rootPath) {}

TTextNamespaceConsumer::~TTextNamespaceConsumer() {}

const std::string& TTextNamespaceConsumer::GetName(TContextMap) const {
  static const std::string name("text");
  return name;
}

void TTextNamespaceConsumer::ConsumeNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  const std::string rootPath = fRootPath;
  TReport report(ns, context, rootPath);
  TTextWriter writer;
  report.Write(&writer, context);
  // Writing the file out can still fail; that must not pass for success.
  writer.Close();
}

void TTextNamespaceConsumer::Initialize(std::string rootPath) {
  if (fgInstance)
    Retired().push_back(fgInstance);
  fgInstance.reset(new TTextNamespaceConsumer(rootPath));
}

boost::shared_ptr<TTextNamespaceConsumer> TTextNamespaceConsumer::GetInstance() { return fgInstance; }

} // namespace NQORVTAVIX20

extern "C" __attribute__((visibility("default"))) NQORVTAVIX20::INamespaceConsumer* text_CreateINamespaceConsumer() {
  using NQORVTAVIX20::TTextNamespaceConsumer;
  // A second call hands out the same consumer.
  if (!TTextNamespaceConsumer::GetInstance())
    TTextNamespaceConsumer::Initialize(NQORVTAVIX20::TOSSpecific::GetTAVIXRootPath());
  return TTextNamespaceConsumer::GetInstance().get();
}
