#pragma once
#include <ostream>
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

// The writer behind TCimDoc. Every operation returns true, also when it
// skips its element, so an enumeration that calls it always goes on; a
// failed stream ends the walk with TTAVIXException(eStatusFileError).
class TCimDocImpl {
public:
  explicit TCimDocImpl(std::ostream& out);
  ~TCimDocImpl();

  bool WriteNamespace(boost::shared_ptr<ICIMNamespace> ns);
  bool WriteQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> decl);
  bool WriteClassAndSubclasses(boost::shared_ptr<ICIMClass> cls);
  bool WriteClass(boost::shared_ptr<ICIMClass> cls);
  bool WritePropertyDecl(boost::shared_ptr<ICIMPropertyDecl> decl);
  bool WriteQualifier(boost::shared_ptr<ICIMQualifier> qualifier);
  bool WriteInstance(boost::shared_ptr<ICIMInstance> instance);
  bool WriteProperty(boost::shared_ptr<ICIMProperty> property);

  void WriteValue(const TCIMValue& value);
  void WriteValueReference(const TCIMValue& value);

  // Escaped text for element content: & < > as entity references, a
  // well-formed UTF-8 character as it is, every other byte below 0x20 or
  // above 0x7F as &#x..; (lower-case hex, no leading zeros), which the
  // reader gives back as that byte, as in files written before.
  static std::string QuoteString(std::string text);
  // The same for an attribute value, which stands in double quotes: a
  // quotation mark there would end the value, so it becomes &quot;.
  static std::string QuoteAttribute(std::string text);

  // Throws TTAVIXException(eStatusFileError) when the stream has failed.
  void CheckStream() const;

private:
  TCimDocImpl(const TCimDocImpl&) = delete;
  TCimDocImpl& operator=(const TCimDocImpl&) = delete;

  // Pieces of the line under way; EndLine writes it and flushes.
  TCimDocImpl& Put(const char* text);
  TCimDocImpl& Put(const std::string& text);
  TCimDocImpl& PutEscaped(const std::string& text, bool attribute);
  TCimDocImpl& PutNumber(unsigned int number);
  void EndLine();
  void Line(const char* text);

  void PutFlavor(int flavor);
  int WritePropertyOpening(bool isArray, const TCIMValue::TCIMType& type, const std::string& name,
                           const TCIMValue& value);
  void WritePropertyClosing(int kind);
  // The referenced class of a reference value, as the value knows it.
  static std::string ReferencedClassName(const TCIMValue& value);

  std::ostream& fOut;
  boost::shared_ptr<ICIMClass> fCurrentClass;
  std::string fLine;
};

} // namespace NQORVTAVIX20
