// What the CIM-XML reader makes of a document is a fixed point: the model
// read from any input, whole or in pieces, written as a result file and
// read again, is written again to the same bytes, and the two readings of
// the input write alike. Every text the model holds is one the writer
// writes as it is; a text it refuses is a text no rule made, and a finding.
#include <algorithm>
#include <cstring>
#include <sstream>

#include <cimdoc/CimDoc.h>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>

#include "FuzzInput.h"

using namespace NQORVTAVIX20;

namespace {

// The namespace a document gives, whole (piece 0) or in pieces of `piece`
// bytes; what was read before a refusal stays in it.
boost::shared_ptr<ICIMNamespace> Read(const std::string& text, size_t piece, bool& whole) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TCIMSaxReader reader(ns);
  whole = false;
  try {
    if (piece == 0) {
      whole = reader.Parse(text);
    } else {
      size_t at = 0;
      whole = reader.ParseStream(piece, [&](char* buffer, size_t room) {
        const size_t n = std::min(room, text.size() - at);
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
      });
    }
  } catch (const TTAVIXException&) {
  }
  return ns;
}

// The document the writer makes of `ns`; false when the model cannot be
// written for a reason of its own (a reference to a class it lacks).
bool Write(const boost::shared_ptr<ICIMNamespace>& ns, std::string& document) {
  std::ostringstream out;
  try {
    TCimDoc(out).WriteNamespace(ns);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusFailed)
      std::abort(); // a text the rule did not make reached the model
    return false;
  }
  document = out.str();
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size) || size == 0)
    return 0;
  tavixfuzz::TRun run;
  // The last byte chooses the pieces the second reading takes.
  const size_t piece = 1 + data[size - 1] % 29;
  const std::string text = tavixfuzz::Text(data, size);
  bool whole = false, wholeInPieces = false;
  std::string first, inPieces;
  if (!Write(Read(text, 0, whole), first) || !Write(Read(text, piece, wholeInPieces), inPieces))
    return 0;
  if (whole != wholeInPieces || (whole && first != inPieces))
    std::abort(); // the pieces read otherwise than the whole text
  bool again = false;
  std::string second;
  if (!Write(Read(first, 0, again), second) || !again)
    return 0;
  if (second != first)
    std::abort(); // reading what was written changed it
  return 0;
}
