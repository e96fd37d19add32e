#include "HtmlNamespaceConsumer.h"

#include <memory>
#include <consumerbase/NamespaceConsumer.h>
#include <report/Report.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlSupport.h"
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
  // A new tree is written under a fresh name and appears whole, or not at
  // all, once every page is closed; a directory already there (the output
  // directory itself for a web site) is written into, as the writer allows.
  // The directory the tree lies in is reached once, and the writer
  // reaches it through the same descriptor.
  std::unique_ptr<TAtomicDirectory> tree;
  html::TReportPlace place;
  TContextMap::const_iterator filename = context.find("filename");
  if (filename != context.end() && filename->second.GetType().GetCode() == TCIMValue::TCIMType::eString &&
      !static_cast<std::string>(filename->second).empty()) {
    html::FindReportPlace(context, place);
    if (!place.fName.empty() && ExamineOutputTargetAt(place.fParent, place.fName) == EOutputTarget::eFree) {
      try {
        tree.reset(new TAtomicDirectory(place.fParent, place.fParentPath, place.fName));
      } catch (const TTAVIXException& e) {
        html::LogError("HTML: Failed to create html output directory");
        throw TTAVIXException(e.GetCode());
      }
      context["filename"] = TCIMValue(tree->Path());
    }
    context[kConsumerDirectoryKey] = TCIMValue(static_cast<int>(place.fParent));
  }
  TReport report(ns, context, fRootPath);
  THtmlWriter writer;
  report.Write(&writer, context);
  // The navigation frame is written to the end only now; a failure there
  // must not pass for a finished report.
  writer.Finish();
  if (tree) {
    try {
      tree->Commit();
    } catch (const TTAVIXException& e) {
      html::LogError("HTML: Failed to put the html output directory in place: " + tree->FinalPath());
      throw TTAVIXException(html::FileErrorStatus(e.GetCode()));
    }
  }
}

void THtmlNamespaceConsumer::Initialize(std::string rootPath) {
  fgInstance.reset(new THtmlNamespaceConsumer(rootPath));
}

boost::shared_ptr<THtmlNamespaceConsumer> THtmlNamespaceConsumer::GetInstance() { return fgInstance; }

} // namespace NQORVTAVIX20

extern "C" __attribute__((visibility("default"))) NQORVTAVIX20::INamespaceConsumer* html_CreateINamespaceConsumer() {
  using NQORVTAVIX20::THtmlNamespaceConsumer;
  THtmlNamespaceConsumer::Initialize(NQORVTAVIX20::TOSSpecific::GetTAVIXRootPath());
  return THtmlNamespaceConsumer::GetInstance().get();
}
