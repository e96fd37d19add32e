#pragma once
// The namespace consumer "text": writes the plain-text report of a
// namespace into the file the context's "filename" names, plus ".txt".
#include <string>
#include <boost/shared_ptr.hpp>
#include <consumerbase/NamespaceConsumer.h>

namespace NQORVTAVIX20 {

class TTextNamespaceConsumer : public INamespaceConsumer {
public:
  explicit TTextNamespaceConsumer(std::string rootPath);
  ~TTextNamespaceConsumer() override;

  // "text", whatever the context holds.
  const std::string& GetName(TContextMap context) const override;
  // Lays the report out with the report driver and writes it through a
  // text writer of its own. Failures are TTAVIXException: 32 without
  // "filename", 27 when the file may not be written, 11 when it cannot be
  // opened or written out; the report library's pass through.
  void ConsumeNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) override;

  // Makes the library's consumer. A consumer made before stays alive until
  // the library goes away: its pointer may have been handed out.
  static void Initialize(std::string rootPath);
  static boost::shared_ptr<TTextNamespaceConsumer> GetInstance();

private:
  TTextNamespaceConsumer(const TTextNamespaceConsumer&) = delete;
  TTextNamespaceConsumer& operator=(const TTextNamespaceConsumer&) = delete;

  std::string fRootPath;
  static boost::shared_ptr<TTextNamespaceConsumer> fgInstance;
};

} // namespace NQORVTAVIX20

// The library's factory: its one consumer, which the caller borrows.
extern "C" __attribute__((visibility("default"))) NQORVTAVIX20::INamespaceConsumer* text_CreateINamespaceConsumer();
