#include "HtmlNamespaceConsumer.h"

#include <report/Report.h>
#include <tavixcore/OSSpecific.h>
#include "HtmlWriter.h"

namespace NQORVTAVIX20 {

boost::shared_ptr<THtmlNamespaceConsumer> THtmlNamespaceConsumer::fgInstance;

THtmlNamespaceConsumer::THtmlNamespaceConsumer(std::string rootPath) : fRootPath(rootPath) {}

THtmlNamespaceConsumer::~THtmlNamespaceConsumer() {}

const std::string& THtmlNamespaceConsumer::GetName(TContextMap) const {
  static const std::string name("html");
  return name;
}

void THtmlNamespaceConsumer::ConsumeNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  TReport report(ns, context, fRootPath);
  THtmlWriter writer;
  report.Write(&writer, context);
  // The navigation frame is written to the end only now; a failure there
  // must not pass for a finished report.
  writer.Finish();
}

void THtmlNamespaceConsumer::Initialize(std::string rootPath) {
  fgInstance.reset(new THtmlNamespaceConsumer(rootPath));
}

boost::shared_ptr<THtmlNamespaceConsumer> THtmlNamespaceConsumer::GetInstance() {
  return fgInstance;
}

} // namespace NQORVTAVIX20

extern "C" __attribute__((visibility("default"))) NQORVTAVIX20::INamespaceConsumer* html_CreateINamespaceConsumer() {
  using NQORVTAVIX20::THtmlNamespaceConsumer;
  THtmlNamespaceConsumer::Initialize(NQORVTAVIX20::TOSSpecific::GetTAVIXRootPath());
  return THtmlNamespaceConsumer::GetInstance().get();
}
