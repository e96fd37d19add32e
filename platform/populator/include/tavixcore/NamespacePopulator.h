#pragma once
// Loads CIM-XML documents (the result-file and schema layout) into a
// namespace. Part of the core's interface, built in libpopulator: reading
// needs the XML reader of libsaxreader, which itself builds on libtavixcore.
#include <cstddef>
#include <tavixcore/PopulatorExport.h>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <saxreader/ModelBudget.h>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

class POPULATOR_EXPORT TNamespacePopulator {
public:
  // The most a document may hold, read plain or expanded from its gzip
  // form: 256 MiB. The result file of the largest machine the system is
  // measured on (a thousand times the demo machine's sensors, log entries
  // and devices) holds about 100 MiB, and a run reading it back takes about
  // twice that in memory. Far beyond it lies a mistake or a gzip bomb (a
  // few megabytes that expand to gigabytes): refused as soon as the cap is
  // passed, so that what it makes the reader hold (a model, or one run of
  // text as long as the document) stays within some hundreds of megabytes.
  static constexpr std::size_t kMaxDocumentBytes = std::size_t(256) << 20;

  // Adds the qualifier declarations, classes and instances of the document
  // at `path` (gzip-compressed or plain) to `ns`; returns the classes the
  // document defined, in document order. The file is opened the checked
  // way of FileIO.h and read in pieces, so what the reading takes beyond
  // the model stays small however large the document. Failures
  // (TTAVIXException):
  //   26 (eStatusFileNotFound)  there is no such file
  //   11 (eStatusFileError)     it is no regular file (a FIFO, a device, a
  //                             symbolic link, a directory), cannot be
  //                             opened or read, holds more than
  //                             kMaxDocumentBytes (plain or expanded), or
  //                             its gzip data is truncated or corrupt
  //   9  (eStatusParseError)    the document is not well formed or the
  //                             namespace refuses its content
  //   4  (eStatusOutOfMemory)   the document does not fit in memory
  // Each is logged at Error with the path (and for 9 the line and the
  // reason) before it is thrown. Content added before a failure stays.
  static std::vector<boost::shared_ptr<ICIMClass>> PopulateFromXMLFile(boost::shared_ptr<ICIMNamespace> ns,
                                                                       std::string path);
  // The same; on a failure `reason` says why, in the words the user is told
  // ("truncated or unreadable: ...", "line 3: entity declarations are not
  // allowed"), before the exception is thrown. Once read, `cost` (when
  // given) is what the document holds and what reading it built.
  static std::vector<boost::shared_ptr<ICIMClass>> PopulateFromXMLFile(boost::shared_ptr<ICIMNamespace> ns,
                                                                       const std::string& path, std::string& reason,
                                                                       TDocumentCost* cost = nullptr);

  // Loads every "*.xml" file of a directory in byte order of the file
  // names (a schema: one file per area, each after those it builds on).
  // 26 when the directory does not exist; otherwise as above, stopping at
  // the first file that fails.
  static std::vector<boost::shared_ptr<ICIMClass>> PopulateFromDirectory(boost::shared_ptr<ICIMNamespace> ns,
                                                                         std::string directory);
};

} // namespace NQORVTAVIX20
