#include <saxreader/SaxReader.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <tuple>
#include <vector>
#include <expat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <tavixcore/Console.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>

#include "ByteCharRefs.h"
#include "InputEncoding.h"
#include "SameName.h"

namespace NQORVTAVIX20 {

using saxreader::SameName;

namespace {

using saxreader::EInputEncoding;

// What the parser is told a document's encoding is: UTF-8, which is what
// it is handed of every encoding the reader reads (whatever a declaration
// of a converted document still says), or nothing for a name the reader
// does not read, so that the parser refuses it as it would.
const XML_Char* ParserEncoding(EInputEncoding encoding) {
  return encoding == EInputEncoding::eOther ? nullptr : "UTF-8";
}

XML_Parser CreateParser(const XML_Char* encoding) { return XML_ParserCreate(encoding); }

// What the buffer of one run of character data keeps for the next.
const size_t kKeptTextBytes = size_t(64) << 10;

// "<what>16 MiB", or the bytes of a bound that is no whole MiB.
std::string SizeText(const char* what, size_t bytes) {
  if (bytes && bytes % (size_t(1) << 20) == 0)
    return what + std::to_string(bytes >> 20) + " MiB";
  return what + std::to_string(bytes) + " bytes";
}

} // namespace

// Everything one Parse() call needs inside expat's callbacks. Expat is C:
// no exception may unwind through it, so each callback catches, stops the
// parser and leaves the exception here for Parse() to throw on.
struct TSaxReader::TParseRun {
  typedef std::map<std::string, std::string> TAttributes;

  TSaxReader& fReader;
  XML_Parser fParser;
  bool fMarked;                // the text went through MarkByteCharRefs: markers to undo
  bool fModelText;             // texts go to the slots as the model keeps them (Decode)
  bool fDeletes = false;       // the input may have given a DEL
  bool fAmpersandLast = false; // what the parser was handed last ended in '&'
  std::string fText;           // character data since the last piece of markup
  // Whether the run of character data under way was asked about, and
  // whether its blanks are wanted (TakesBlankText).
  bool fRunAsked = false;
  bool fRunTakesBlank = true;
  std::exception_ptr fPending;
  std::string fRefusal; // why this reader stopped a document expat accepts
  unsigned int fRefusalLine = 0;
  // The maps StartElement gets, kept for the whole parse: a document
  // repeats a few sets of attribute names (PROPERTY NAME TYPE, VALUE with
  // none, ...), and a map that had the same names last time only takes the
  // new values, into the memory its strings already have. Nodes of a map
  // that is refilled wait in fSpareNodes.
  static const size_t kMaps = 4;
  TAttributes fMaps[kMaps];
  size_t fNextRefill = 0;
  TAttributes fNoAttributes;
  std::vector<TAttributes::node_type> fSpareNodes;

  size_t fMaxText;          // the reader's bound on the character data between two tags
  size_t fTextSinceTag = 0; // what of it is held since the last tag, in runs
                            // that other markup (a processing instruction) parts
  size_t fMaxDepth;         // the reader's bound on the elements open at once
  size_t fDepth = 0;        // those open now
  // Where the last markup but a tag that expat reported ends (a comment, a
  // declaration, the layout between them before the root element).
  unsigned long long fReported = 0;

  TParseRun(TSaxReader& reader, XML_Parser parser, bool marked)
      : fReader(reader), fParser(parser), fMarked(marked), fModelText(reader.fModelText),
        fMaxText(reader.fMaxTextBytes), fMaxDepth(reader.fMaxDepth) {}

  // What the parser is handed next. Expat hands over only characters XML
  // allows, and of those the model's rule changes DEL alone: besides the
  // bytes of marked references, a text needs the rule only once the input
  // may have given a DEL (the byte itself, a reference expat reads, or an
  // encoding of several bytes a character, whose NUL bytes show it). Until
  // then texts are spared the look.
  void Sees(const char* data, size_t size) {
    if (!fModelText || fDeletes || size == 0)
      return;
    fDeletes = std::memchr(data, 0x7F, size) || (!fReader.fByteCharRefs && MayReadReference(data, size));
    fAmpersandLast = data[size - 1] == '&';
  }

  bool MayHoldDelete(const char* text, size_t size) const { return fDeletes && std::memchr(text, 0x7F, size); }

  // Looked for by its '#', which is rarer than '&'.
  bool MayReadReference(const char* data, size_t size) const {
    if (std::memchr(data, '\0', size) || (fAmpersandLast && data[0] == '#'))
      return true;
    const char* const end = data + size;
    for (const char* at = data + 1; at < end && (at = static_cast<const char*>(std::memchr(at, '#', end - at))); ++at)
      if (at[-1] == '&')
        return true;
    return false;
  }

  bool Stopped() const { return fPending || !fRefusal.empty(); }

  // Expat reports a tag: one longer than the bound is refused at the line
  // where it begins. False once refused.
  bool Measured() {
    const int count = XML_GetCurrentByteCount(fParser);
    if (count <= 0 || static_cast<size_t>(count) <= kMaxMarkupBytes)
      return true;
    RefuseMarkup();
    return false;
  }

  // The same for any other markup. A declaration whose parts expat keeps
  // to itself until it is whole (a document type's name and identifiers,
  // a notation) is measured from where the markup reported before it
  // ended.
  bool Reported(bool sinceLast = false) {
    const int count = XML_GetCurrentByteCount(fParser);
    const XML_Index at = XML_GetCurrentByteIndex(fParser);
    if (at < 0)
      return true;
    const unsigned long long begin = static_cast<unsigned long long>(at);
    const unsigned long long end = begin + static_cast<unsigned long long>(count > 0 ? count : 0);
    const unsigned long long from = sinceLast && fReported <= begin ? fReported : begin;
    fReported = end;
    if (end - from > kMaxMarkupBytes) {
      RefuseMarkup();
      return false;
    }
    return true;
  }

  // `fed` bytes given so far: refused when what expat holds of an
  // unfinished piece of markup is already past the bound. Between pieces
  // expat's byte index is where that piece begins, just past the last
  // thing it reported.
  bool Holding(unsigned long long fed) {
    const XML_Index at = XML_GetCurrentByteIndex(fParser);
    if (Stopped() || at < 0 || fed < static_cast<unsigned long long>(at) ||
        fed - static_cast<unsigned long long>(at) <= kMaxMarkupBytes)
      return true;
    RefuseMarkup();
    return false;
  }

  // Out of line, as every refusal: the callbacks that may refuse are the
  // parse's frequent path.
  __attribute__((noinline)) void RefuseMarkup() {
    Refuse(SizeText("markup (a tag, comment or declaration) longer than ", kMaxMarkupBytes));
  }
  __attribute__((noinline)) void RefuseDepth() {
    Refuse("elements nested too deeply (more than " + std::to_string(fMaxDepth) + " levels)");
  }

  // The text comes in pieces. Expat would otherwise wait for more of a
  // piece of markup than it holds before it looks at it again, holding
  // more than the markup itself: what it holds at the end of a piece is
  // then exactly the markup it waits for. Looking at it again each time
  // costs little while it is shorter than the bound.
  void InPieces() { XML_SetReparseDeferralEnabled(fParser, XML_FALSE); }

  void Refuse(const std::string& why) {
    fRefusal = why;
    fRefusalLine = CurrentLine();
    XML_StopParser(fParser, XML_FALSE);
  }

  unsigned int CurrentLine() const { return Clamped(XML_GetCurrentLineNumber(fParser)); }

  static unsigned int Clamped(XML_Size line) { return line > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(line); }

  // The one place where a document's texts become the model's. What expat
  // hands over the rule changes only where a reference's byte or a DEL
  // stands (Sees). The bytes of references are read as the versions that
  // wrote them read a device's text; expat's characters are UTF-8 whole.
  void Decode(std::string& value) const {
    const bool bytes = fMarked && saxreader::UnmarkByteCharRefs(value);
    if (!fModelText)
      return;
    if (bytes)
      value = Utf8TextOfByteRefs(value);
    else if (MayHoldDelete(value.data(), value.size()))
      value = Utf8Text(value);
  }

  std::string Decoded(const char* text) const {
    std::string value(text ? text : "");
    Decode(value);
    return value;
  }

  // The tag's attributes as StartTag gets them: expat's values, or their
  // decoded copies when the text was marked or may hold a DEL. Kept for the
  // whole parse, like their strings' memory.
  std::vector<TSaxReader::TAttribute> fTag;
  std::vector<std::string> fDecoded;

  __attribute__((always_inline)) const TSaxReader::TAttribute* Tag(const XML_Char** atts, size_t& count) {
    count = 0;
    while (atts[2 * count])
      ++count;
    if (fTag.size() < count)
      fTag.resize(count);
    if (fMarked || fDeletes)
      return DecodedTag(atts, count);
    for (size_t i = 0; i < count; ++i)
      fTag[i] = TSaxReader::TAttribute{atts[2 * i], atts[2 * i + 1], std::strlen(atts[2 * i + 1])};
    return fTag.data();
  }

  // Apart from the common road, which it would slow down.
  const TSaxReader::TAttribute* DecodedTag(const XML_Char** atts, size_t count) {
    if (fDecoded.size() < count)
      fDecoded.resize(count);
    for (size_t i = 0; i < count; ++i) {
      std::string& decoded = fDecoded[i];
      decoded.assign(atts[2 * i + 1]);
      Decode(decoded);
      fTag[i] = TSaxReader::TAttribute{atts[2 * i], decoded.c_str(), decoded.size()};
    }
    return fTag.data();
  }

  // The map with the tag's attributes. A slot may have changed the map it
  // got earlier; all that is relied on is what each map holds now.
  TAttributes& Attributes(const TSaxReader::TAttribute* attributes, size_t count) {
    if (count == 0) {
      fNoAttributes.clear();
      return fNoAttributes;
    }
    for (TAttributes& map : fMaps)
      if (map.size() == count && AssignSameNames(map, attributes, count))
        return map;

    TAttributes& map = fMaps[fNextRefill];
    fNextRefill = (fNextRefill + 1) % kMaps;
    while (!map.empty())
      fSpareNodes.push_back(map.extract(map.begin()));
    for (size_t i = 0; i < count; ++i) {
      const TSaxReader::TAttribute& attribute = attributes[i];
      if (fSpareNodes.empty()) {
        auto placed = map.emplace(std::piecewise_construct, std::forward_as_tuple(attribute.name),
                                  std::forward_as_tuple(attribute.value, attribute.length));
        // Expat refuses a repeated attribute; should one come, the last wins.
        if (!placed.second)
          placed.first->second.assign(attribute.value, attribute.length);
        continue;
      }
      TAttributes::node_type node = std::move(fSpareNodes.back());
      fSpareNodes.pop_back();
      node.key().assign(attribute.name);
      node.mapped().assign(attribute.value, attribute.length);
      auto placed = map.insert(std::move(node));
      if (!placed.inserted) {
        placed.position->second.swap(placed.node.mapped());
        fSpareNodes.push_back(std::move(placed.node));
      }
    }
    return map;
  }

  // When the keys of `map` are the names of `attributes` (names within a
  // tag are distinct, and there are as many), gives each its new value and
  // is true. Otherwise false, with some values changed.
  static bool AssignSameNames(TAttributes& map, const TSaxReader::TAttribute* attributes, size_t count) {
    for (auto& attribute : map) {
      size_t i = 0;
      while (i < count && !SameName(attribute.first, attributes[i].name))
        ++i;
      if (i == count)
        return false;
      attribute.second.assign(attributes[i].value, attributes[i].length);
    }
    return true;
  }

  // Whether `text` is to be held as the run's next piece.
  bool Holds(const XML_Char* text, int length) {
    if (!fText.empty())
      return true;
    if (!fRunAsked) {
      fRunAsked = true;
      fRunTakesBlank = fReader.TakesBlankText();
    }
    if (fRunTakesBlank)
      return true;
    for (int i = 0; i < length; ++i)
      if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
        return true;
    return false;
  }

  void FlushText() {
    fRunAsked = false;
    if (fText.empty())
      return;
    // The buffer stays for the next run, whatever the slot does; that of a
    // long run is given back.
    struct TClear {
      std::string& fText;
      ~TClear() {
        fText.clear();
        if (fText.capacity() > kKeptTextBytes)
          std::string().swap(fText);
      }
    } clear{fText};
    Decode(fText);
    if (fText.size() <= UINT_MAX) {
      fReader.ParseCharData(fText.c_str(), static_cast<unsigned int>(fText.size()));
      return;
    }
    // Lengths are 32 bits wide; a longer run goes out in as few pieces as fit.
    for (size_t offset = 0; offset < fText.size(); offset += UINT_MAX) {
      const std::string piece = fText.substr(offset, UINT_MAX);
      fReader.ParseCharData(piece.c_str(), static_cast<unsigned int>(piece.size()));
    }
  }

  template <typename F> void Guarded(F&& call) {
    if (Stopped())
      return;
    try {
      call();
    } catch (...) {
      fPending = std::current_exception();
      XML_StopParser(fParser, XML_FALSE);
    }
  }
};

namespace {

using TRun = TSaxReader::TParseRun;

void XMLCALL OnStartElement(void* data, const XML_Char* name, const XML_Char** atts) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    if (!run.Measured())
      return;
    if (++run.fDepth > run.fMaxDepth) {
      run.RefuseDepth();
      return;
    }
    run.FlushText();
    run.fTextSinceTag = 0;
    size_t count = 0;
    const TSaxReader::TAttribute* attributes = run.Tag(atts, count);
    run.fReader.StartTag(name, attributes, count);
  });
}

void XMLCALL OnEndElement(void* data, const XML_Char* name) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    if (!run.Measured())
      return;
    --run.fDepth;
    run.FlushText();
    run.fTextSinceTag = 0;
    run.fReader.EndElement(name);
  });
}

void XMLCALL OnCharacters(void* data, const XML_Char* text, int length) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    if (!run.Holds(text, length))
      return;
    if (static_cast<size_t>(length) > run.fMaxText - std::min(run.fTextSinceTag, run.fMaxText)) {
      run.Refuse(SizeText("text longer than ", run.fMaxText) + " between two tags");
      return;
    }
    run.fTextSinceTag += static_cast<size_t>(length);
    // Expat hands over every line break between two tags on its own.
    if (length == 1)
      run.fText.push_back(*text);
    else
      run.fText.append(text, static_cast<size_t>(length));
  });
}

void XMLCALL OnProcessingInstruction(void* data, const XML_Char* target, const XML_Char* piData) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    if (!run.Reported())
      return;
    run.FlushText();
    const std::string decoded = run.Decoded(piData);
    run.fReader.ParseJSSP(target, decoded.c_str());
  });
}

void XMLCALL OnNotationDecl(void* data, const XML_Char* name, const XML_Char*, const XML_Char* systemId,
                            const XML_Char* publicId) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    if (!run.Reported(true))
      return;
    run.FlushText();
    run.fReader.notationDecl(name, publicId ? publicId : "", systemId ? systemId : "");
  });
}

void XMLCALL OnStartDoctype(void* data, const XML_Char* name, const XML_Char*, const XML_Char*, int) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    if (!run.Reported(true))
      return;
    run.FlushText();
    run.fReader.StartDoctype(name ? name : "");
  });
}

// What has no slot of its own (comments, the XML declaration, the layout
// outside the root element, the parts of a document type) is only
// measured: it does not part the character data around it.
void XMLCALL OnComment(void* data, const XML_Char*) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] { run.Reported(); });
}

void XMLCALL OnXmlDecl(void* data, const XML_Char*, const XML_Char*, int) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] { run.Reported(); });
}

void XMLCALL OnDefault(void* data, const XML_Char*, int) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] { run.Reported(); });
}

// Declared entities are refused outright: an internal one can multiply the
// text (nested references), an external one would read a file or URL that
// the document names.
void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  TRun& run = *static_cast<TRun*>(data);
  if (!run.Stopped())
    run.Refuse("entity declarations are not allowed");
}

// Expat skips a reference it cannot resolve when the document names an
// external DTD (which is never read here); dropping it silently would lose
// text, so it counts as the undefined entity it is.
void XMLCALL OnSkippedEntity(void* data, const XML_Char*, int) {
  TRun& run = *static_cast<TRun*>(data);
  if (!run.Stopped())
    run.Refuse(XML_ErrorString(XML_ERROR_UNDEFINED_ENTITY));
}

struct TParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Expat takes an int length; a text beyond that goes in slices.
const size_t kSliceSize = 1u << 30;
// Expat copies what it is given into a buffer of its own: a whole text goes
// in slices of this size, so that it is not held twice.
const size_t kTextSlice = size_t(1) << 20;

// Has `fill` write up to `room` bytes at `buffer` with `filling` set, so that
// a parse it starts on its own reader is refused.
size_t FillPiece(bool& filling, const std::function<size_t(char*, size_t)>& fill, char* buffer, size_t room) {
  struct TFilling {
    bool& fFlag;
    explicit TFilling(bool& flag) : fFlag(flag) { fFlag = true; }
    ~TFilling() { fFlag = false; }
  } scope(filling);
  const size_t size = fill(buffer, room);
  // More than the room means memory beyond the buffer was written.
  if (size > room)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return size;
}

// A text handed over in pieces as the parser reads it: as it is, or
// converted to UTF-8 as it comes. Each piece is at most the room the
// text's own pieces have.
class TInputSource {
public:
  TInputSource(bool& filling, const std::function<size_t(char*, size_t)>& next, size_t piece)
      : fFilling(filling), fNext(next), fPiece(piece) {}

  // Reads as much of the text as tells its encoding, and returns it.
  EInputEncoding Start() {
    std::unique_ptr<char[]> buffer(new char[fPiece]);
    EInputEncoding encoding;
    while ((encoding = saxreader::InputEncodingOf(fHead.data(), fHead.size(), fEnded)) == EInputEncoding::eUndecided) {
      const size_t got = Read(buffer.get());
      fHead.append(buffer.get(), got);
    }
    if (saxreader::IsConverted(encoding)) {
      fConverter.reset(new saxreader::TUtf8Converter(encoding));
      fRaw.reset(buffer.release());
      fConverter->Convert(fHead.data(), fHead.size(), fEnded, fOut);
      std::string().swap(fHead);
    }
    return encoding;
  }

  // Writes the next piece of the text at `buffer` (room for the piece);
  // 0 at its end.
  size_t Fill(char* buffer) {
    if (!fConverter) {
      if (fAt < fHead.size())
        return Take(fHead, buffer);
      if (!fHead.empty()) {
        std::string().swap(fHead);
        fAt = 0;
      }
      return fEnded ? 0 : Read(buffer);
    }
    while (fOut.size() - fAt < fPiece && !fEnded) {
      if (fAt > 0) {
        fOut.erase(0, fAt);
        fAt = 0;
      }
      const size_t got = Read(fRaw.get());
      fConverter->Convert(fRaw.get(), got, fEnded, fOut);
    }
    return Take(fOut, buffer);
  }

private:
  size_t Read(char* buffer) {
    const size_t got = FillPiece(fFilling, fNext, buffer, fPiece);
    fEnded = got == 0;
    return got;
  }

  size_t Take(const std::string& from, char* buffer) {
    const size_t n = std::min(fPiece, from.size() - fAt);
    std::memcpy(buffer, from.data() + fAt, n);
    fAt += n;
    return n;
  }

  bool& fFilling;
  const std::function<size_t(char*, size_t)>& fNext;
  const size_t fPiece;
  bool fEnded = false;
  std::string fHead; // read to tell the encoding, handed over first
  std::unique_ptr<saxreader::TUtf8Converter> fConverter;
  std::unique_ptr<char[]> fRaw;
  std::string fOut; // converted, not yet handed over
  size_t fAt = 0;   // what of fHead or fOut is handed over
};

} // namespace

TSaxReader::TSaxReader()
    : fByteCharRefs(false), fModelText(false), fMaxTextBytes(SIZE_MAX), fMaxDepth(SIZE_MAX), fFilling(false),
      fRun(nullptr) {}

TSaxReader::~TSaxReader() {}

void TSaxReader::StartElement(const char*, std::map<std::string, std::string>&) {}
void TSaxReader::StartTag(const char* name, const TAttribute* attributes, size_t count) {
  if (fRun) {
    StartElement(name, fRun->Attributes(attributes, count));
    return;
  }
  std::map<std::string, std::string> map;
  for (size_t i = 0; i < count; ++i)
    map[attributes[i].name].assign(attributes[i].value, attributes[i].length);
  StartElement(name, map);
}

void TSaxReader::EndElement(const char*) {}
void TSaxReader::processingInstruction(const char*, const char*) {}
void TSaxReader::characters(const char*, unsigned int) {}
void TSaxReader::notationDecl(const char*, const char*, const char*) {}
bool TSaxReader::TakesBlankText() { return true; }

void TSaxReader::StartDoctype(const char*) {}

// A reader that does not handle syntax errors must not pass them as success.
void TSaxReader::FatalError(const char*) { throw TTAVIXException(TTAVIXStatusCode::eStatusParseError); }

void TSaxReader::ParseJSSP(const char* target, const char* data) { processingInstruction(target, data); }
void TSaxReader::ParseCharData(const char* text, unsigned int length) { characters(text, length); }

bool TSaxReader::Parse(char* text) { return ParseBytes(text ? text : "", text ? std::strlen(text) : 0); }

bool TSaxReader::Parse(const std::string& text) { return ParseBytes(text.data(), text.size()); }

bool TSaxReader::ParseStream(size_t piece, const std::function<size_t(char*, size_t)>& next) {
  if (fRun || fFilling)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  if (piece == 0 || piece > kSliceSize / 2)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  // The head that tells the encoding is read before the parse begins.
  fSyntaxError.clear();
  TInputSource source(fFilling, next, piece);
  const EInputEncoding encoding = source.Start();
  auto filled = [&](char* buffer) { return source.Fill(buffer); };
  std::unique_ptr<XML_ParserStruct, TParserFree> parser(CreateParser(ParserEncoding(encoding)));
  if (!parser)
    throw TTAVIXException(TTAVIXStatusCode::eStatusOutOfMemory);
  TParseRun run(*this, parser.get(), false);
  run.InPieces();
  // Expat holds a piece of markup it has begun until it is whole, in a
  // buffer it doubles: once what it holds of one is past the bound the
  // document is refused where that piece begins, before it costs more. A
  // piece of markup that a piece of the text holds whole is measured as
  // expat reports it.
  unsigned long long fed = 0;
  auto parsed = [&](XML_Status status, size_t got) {
    fed += got;
    if (status != XML_STATUS_OK || got == 0)
      return status;
    return run.Holding(fed) ? status : XML_STATUS_ERROR;
  };
  if (!fByteCharRefs) {
    return RunParse(run, [&] {
      for (;;) {
        char* buffer = static_cast<char*>(XML_GetBuffer(parser.get(), static_cast<int>(piece)));
        if (!buffer)
          throw std::bad_alloc();
        const size_t got = filled(buffer);
        run.Sees(buffer, got);
        const XML_Status status =
            parsed(XML_ParseBuffer(parser.get(), static_cast<int>(got), got == 0 ? XML_TRUE : XML_FALSE), got);
        if (status != XML_STATUS_OK || got == 0)
          return status;
      }
    });
  }
  // Each piece is marked as it comes; the few bytes at its end whose
  // marking the next piece decides go in front of that piece. The slots'
  // texts are undone only from the first marker on: before it, they are
  // what the input said.
  saxreader::TByteCharRefMarker marker;
  const size_t room = piece + saxreader::TByteCharRefMarker::kMaxHeld;
  std::unique_ptr<char[]> input(new char[room]);
  std::string marked;
  marked.reserve(room + room / 8);
  return RunParse(run, [&] {
    size_t held = 0;
    for (;;) {
      const size_t got = filled(input.get() + held);
      const size_t size = held + got;
      marked.clear();
      held = marker.Mark(input.get(), size, got == 0, marked);
      if (held)
        std::memmove(input.get(), input.get() + size - held, held);
      run.fMarked = run.fMarked || marker.Changed();
      run.Sees(marked.data(), marked.size());
      const XML_Status status = parsed(
          XML_Parse(parser.get(), marked.data(), static_cast<int>(marked.size()), got == 0 ? XML_TRUE : XML_FALSE),
          got == 0 ? 0 : marked.size());
      if (status != XML_STATUS_OK || got == 0)
        return status;
    }
  });
}

bool TSaxReader::IsTwoByteText(const char* head, size_t size) {
  const EInputEncoding encoding = saxreader::InputEncodingOf(head, std::min<size_t>(size, 2), true);
  return encoding == EInputEncoding::eUtf16LE || encoding == EInputEncoding::eUtf16BE;
}

bool ParseDataFile(TSaxReader& reader, const std::string& path, const std::string& text, std::string* refusal) {
  reader.SetMaxDepth(kMaxDataFileDepth);
  // Only the parser's own refusal names a line; what a slot threw it has
  // logged itself.
  auto refused = [&] {
    if (reader.GetSyntaxError().empty())
      return;
    if (refusal)
      *refusal = path + " " + reader.GetSyntaxError();
    else
      ConsoleWarning(path + " " + reader.GetSyntaxError());
  };
  try {
    if (reader.Parse(text))
      return true;
  } catch (...) {
    refused();
    throw;
  }
  refused();
  return false;
}

unsigned long long TSaxReader::GetCurByte() const {
  if (!fRun)
    return 0;
  const XML_Index at = XML_GetCurrentByteIndex(fRun->fParser);
  return at < 0 ? 0 : static_cast<unsigned long long>(at);
}

unsigned int TSaxReader::GetCurLine() const {
  if (!fRun)
    return 0;
  if (!fRun->fRefusal.empty())
    return fRun->fRefusalLine;
  return fRun->CurrentLine();
}

bool TSaxReader::ParseBytes(const char* data, size_t size) {
  if (fRun || fFilling)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);

  const EInputEncoding encoding = saxreader::InputEncodingOf(data, size, true);
  std::string converted;
  if (saxreader::IsConverted(encoding)) {
    saxreader::TUtf8Converter(encoding).Convert(data, size, true, converted);
    data = converted.data();
    size = converted.size();
  }
  // A text without "&#" and without the markers' lead byte reads the same
  // marked or not: it is spared the copy, and its slots' texts the undoing.
  if (fByteCharRefs && saxreader::NeedsByteCharRefMarks(data, size)) {
    const std::string marked = saxreader::MarkByteCharRefs(data, size);
    std::string().swap(converted);
    return ParseText(marked.data(), marked.size(), true, ParserEncoding(encoding));
  }
  return ParseText(data, size, false, ParserEncoding(encoding));
}

bool TSaxReader::ParseText(const char* data, size_t size, bool marked, const char* encoding) {
  std::unique_ptr<XML_ParserStruct, TParserFree> parser(CreateParser(encoding));
  if (!parser)
    throw TTAVIXException(TTAVIXStatusCode::eStatusOutOfMemory);
  TParseRun run(*this, parser.get(), marked);
  run.Sees(data, size);
  run.InPieces();
  return RunParse(run, [&] {
    XML_Status status = XML_STATUS_OK;
    size_t offset = 0;
    do {
      const size_t slice = std::min(size - offset, kTextSlice);
      const bool last = offset + slice == size;
      status = XML_Parse(parser.get(), data + offset, static_cast<int>(slice), last ? XML_TRUE : XML_FALSE);
      offset += slice;
      if (status == XML_STATUS_OK && !last && !run.Holding(offset))
        status = XML_STATUS_ERROR;
    } while (status == XML_STATUS_OK && offset < size);
    return status;
  });
}

bool TSaxReader::RunParse(TParseRun& run, const std::function<int()>& feed) {
  XML_Parser p = run.fParser;
  XML_SetUserData(p, &run);
  XML_SetElementHandler(p, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(p, OnCharacters);
  XML_SetProcessingInstructionHandler(p, OnProcessingInstruction);
  XML_SetNotationDeclHandler(p, OnNotationDecl);
  XML_SetStartDoctypeDeclHandler(p, OnStartDoctype);
  XML_SetEntityDeclHandler(p, OnEntityDecl);
  XML_SetSkippedEntityHandler(p, OnSkippedEntity);
  XML_SetCommentHandler(p, OnComment);
  XML_SetXmlDeclHandler(p, OnXmlDecl);
  XML_SetDefaultHandlerExpand(p, OnDefault);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

  struct TRunScope {
    TSaxReader& fReader;
    TRunScope(TSaxReader& reader, TParseRun& run) : fReader(reader) { fReader.fRun = &run; }
    ~TRunScope() { fReader.fRun = nullptr; }
  } scope(*this, run);
  fSyntaxError.clear();

  const XML_Status status = static_cast<XML_Status>(feed());

  if (run.fPending)
    std::rethrow_exception(run.fPending);
  if (status != XML_STATUS_OK) {
    // The text read before the error precedes it in the document.
    run.FlushText();
    const char* message = run.fRefusal.empty() ? XML_ErrorString(XML_GetErrorCode(p)) : run.fRefusal.c_str();
    fSyntaxError = "line " + std::to_string(GetCurLine()) + ": " + message;
    FatalError(message);
    return false;
  }
  run.FlushText();
  return true;
}

} // namespace NQORVTAVIX20
