#pragma once
// libcimdoc: writes a namespace as one CIM-XML document (CIM 2.8, DTD 2.1)
// onto a stream the caller owns. The document is streamed while the
// namespace is walked; nothing of it is held in memory.
#include <cimdoc/Export.h>
#include <ostream>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

class TCimDocImpl;

class CIMDOC_EXPORT INamespaceWriter {
public:
  virtual ~INamespaceWriter(); // the key function: one typeinfo and vtable, in libcimdoc
  virtual bool WriteNamespace(boost::shared_ptr<ICIMNamespace> ns) = 0;
  virtual bool WriteQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> decl) = 0;
  virtual bool WriteClass(boost::shared_ptr<ICIMClass> cls) = 0;
  virtual bool WriteInstance(boost::shared_ptr<ICIMInstance> instance) = 0;
  virtual bool WriteProperty(boost::shared_ptr<ICIMProperty> property) = 0;
};

// WriteNamespace writes a whole document; the other operations write the one
// block of their element without the document frame (WriteClass without
// the subclasses). Each returns true.
//
// A stream that fails (a full disk, a failing gzip layer) is never taken
// for success: as soon as the writer sees the stream in a failed state it
// stops and throws TTAVIXException with status 11 (eStatusFileError). What
// was written before stays in the stream. An exception of the namespace
// walk leaves the writer unchanged, the document then unterminated.
//
// The stream must outlive the writer. One caller at a time.
class CIMDOC_EXPORT TCimDoc : public INamespaceWriter {
public:
  explicit TCimDoc(std::ostream& out);
  ~TCimDoc() override;

  bool WriteNamespace(boost::shared_ptr<ICIMNamespace> ns) override;
  bool WriteQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> decl) override;
  bool WriteClass(boost::shared_ptr<ICIMClass> cls) override;
  bool WriteInstance(boost::shared_ptr<ICIMInstance> instance) override;
  bool WriteProperty(boost::shared_ptr<ICIMProperty> property) override;

private:
  TCimDoc(const TCimDoc&) = delete;
  TCimDoc& operator=(const TCimDoc&) = delete;

  TCimDocImpl* fImpl;
};

} // namespace NQORVTAVIX20
