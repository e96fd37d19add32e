#pragma once
// The namespace consumer "html": writes the report of a namespace as a tree
// of HTML pages into the directory the context's "filename" names.
#include <string>
#include <boost/shared_ptr.hpp>
#include <consumerbase/NamespaceConsumer.h>

namespace NQORVTAVIX20 {

class THtmlNamespaceConsumer : public INamespaceConsumer {
public:
  explicit THtmlNamespaceConsumer(std::string rootPath);
  ~THtmlNamespaceConsumer() override;

  // "html", whatever the context holds.
  const std::string& GetName(TContextMap context) const override;
  // Lays the report out with the report driver and renders it through a
  // fresh HTML writer. Context: "filename" (the output directory, required),
  // "mode" ("qel" makes the tables sortable), "nNamespaces" (for the
  // driver). Failures are TTAVIXException: 32 without "filename", 27 when
  // access is denied, 11 when a file cannot be created, written or closed,
  // the directory's own status when it cannot be made; the report
  // library's pass through.
  void ConsumeNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) override;

  // Makes a new consumer for the library, releasing the one made before.
  static void Initialize(std::string rootPath);
  static boost::shared_ptr<THtmlNamespaceConsumer> GetInstance();

private:
  THtmlNamespaceConsumer(const THtmlNamespaceConsumer&) = delete;
  THtmlNamespaceConsumer& operator=(const THtmlNamespaceConsumer&) = delete;

  std::string fRootPath;
  static boost::shared_ptr<THtmlNamespaceConsumer> fgInstance;
};

} // namespace NQORVTAVIX20

// The library's factory: makes the library's consumer and lends it out; the
// pointer stays valid until the factory is called again or the library is
// unloaded.
extern "C" __attribute__((visibility("default"))) NQORVTAVIX20::INamespaceConsumer* html_CreateINamespaceConsumer();
