#include <saxreader/SaxReader.h>

#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <expat.h>
#include <tavixcore/TAVIXException.h>

#include "ByteCharRefs.h"

namespace NQORVTAVIX20 {

// Everything one Parse() call needs inside expat's callbacks. Expat is C:
// no exception may unwind through it, so each callback catches, stops the
// parser and leaves the exception here for Parse() to throw on.
struct TSaxReader::TParseRun {
  TSaxReader& fReader;
  XML_Parser fParser;
  bool fByteCharRefs;
  std::string fText;  // character data since the last piece of markup
  std::exception_ptr fPending;
  std::string fRefusal;  // why this reader stopped a document expat accepts
  unsigned int fRefusalLine = 0;

  TParseRun(TSaxReader& reader, XML_Parser parser, bool byteCharRefs)
      : fReader(reader), fParser(parser), fByteCharRefs(byteCharRefs) {}

  bool Stopped() const { return fPending || !fRefusal.empty(); }

  void Refuse(const char* why) {
    fRefusal = why;
    fRefusalLine = CurrentLine();
    XML_StopParser(fParser, XML_FALSE);
  }

  unsigned int CurrentLine() const {
    const XML_Size line = XML_GetCurrentLineNumber(fParser);
    return line > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(line);
  }

  std::string Decoded(const char* text) const {
    std::string value(text ? text : "");
    if (fByteCharRefs) saxreader::UnmarkByteCharRefs(value);
    return value;
  }

  void FlushText() {
    if (fText.empty()) return;
    std::string text;
    text.swap(fText);
    if (fByteCharRefs) saxreader::UnmarkByteCharRefs(text);
    if (text.size() <= UINT_MAX) {
      fReader.ParseCharData(text.c_str(), static_cast<unsigned int>(text.size()));
      return;
    }
    // Lengths are 32 bits wide; a longer run goes out in as few pieces as fit.
    for (size_t offset = 0; offset < text.size(); offset += UINT_MAX) {
      const std::string piece = text.substr(offset, UINT_MAX);
      fReader.ParseCharData(piece.c_str(), static_cast<unsigned int>(piece.size()));
    }
  }

  template <typename F>
  void Guarded(F&& call) {
    if (Stopped()) return;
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
    run.FlushText();
    std::map<std::string, std::string> attributes;
    for (size_t i = 0; atts[i] && atts[i + 1]; i += 2) attributes[atts[i]] = run.Decoded(atts[i + 1]);
    run.fReader.StartElement(name, attributes);
  });
}

void XMLCALL OnEndElement(void* data, const XML_Char* name) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    run.FlushText();
    run.fReader.EndElement(name);
  });
}

void XMLCALL OnCharacters(void* data, const XML_Char* text, int length) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] { run.fText.append(text, static_cast<size_t>(length)); });
}

void XMLCALL OnProcessingInstruction(void* data, const XML_Char* target, const XML_Char* piData) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    run.FlushText();
    const std::string decoded = run.Decoded(piData);
    run.fReader.ParseJSSP(target, decoded.c_str());
  });
}

void XMLCALL OnNotationDecl(void* data, const XML_Char* name, const XML_Char*,
                            const XML_Char* systemId, const XML_Char* publicId) {
  TRun& run = *static_cast<TRun*>(data);
  run.Guarded([&] {
    run.FlushText();
    run.fReader.notationDecl(name, publicId ? publicId : "", systemId ? systemId : "");
  });
}

// Declared entities are refused outright: an internal one can multiply the
// text (nested references), an external one would read a file or URL that
// the document names.
void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  TRun& run = *static_cast<TRun*>(data);
  if (!run.Stopped()) run.Refuse("entity declarations are not allowed");
}

// Expat skips a reference it cannot resolve when the document names an
// external DTD (which is never read here); dropping it silently would lose
// text, so it counts as the undefined entity it is.
void XMLCALL OnSkippedEntity(void* data, const XML_Char*, int) {
  TRun& run = *static_cast<TRun*>(data);
  if (!run.Stopped()) run.Refuse(XML_ErrorString(XML_ERROR_UNDEFINED_ENTITY));
}

struct TParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Expat takes an int length; a text beyond that goes in slices.
const size_t kSliceSize = 1u << 30;

} // namespace

TSaxReader::TSaxReader() : fByteCharRefs(false), fRun(nullptr), fLastLine(0) {}

TSaxReader::~TSaxReader() {}

void TSaxReader::StartElement(const char*, std::map<std::string, std::string>&) {}
void TSaxReader::EndElement(const char*) {}
void TSaxReader::processingInstruction(const char*, const char*) {}
void TSaxReader::characters(const char*, unsigned int) {}
void TSaxReader::notationDecl(const char*, const char*, const char*) {}

// A reader that does not handle syntax errors must not pass them as success.
void TSaxReader::FatalError(const char*) { throw TTAVIXException(TTAVIXStatusCode::eStatusParseError); }

void TSaxReader::ParseJSSP(const char* target, const char* data) { processingInstruction(target, data); }
void TSaxReader::ParseCharData(const char* text, unsigned int length) { characters(text, length); }

bool TSaxReader::Parse(char* text) { return ParseBytes(text ? text : "", text ? std::strlen(text) : 0); }

bool TSaxReader::Parse(const std::string& text) { return ParseBytes(text.data(), text.size()); }

unsigned int TSaxReader::GetCurLine() const {
  if (!fRun) return fLastLine;
  if (!fRun->fRefusal.empty()) return fRun->fRefusalLine;
  return fRun->CurrentLine();
}

bool TSaxReader::ParseBytes(const char* data, size_t size) {
  // A slot that starts another parse on its own reader would tear down the
  // parser it is called from.
  if (fRun) throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);

  std::string marked;
  if (fByteCharRefs) {
    marked = saxreader::MarkByteCharRefs(data, size);
    data = marked.data();
    size = marked.size();
  }

  std::unique_ptr<XML_ParserStruct, TParserFree> parser(XML_ParserCreate(fByteCharRefs ? "UTF-8" : nullptr));
  if (!parser) throw TTAVIXException(TTAVIXStatusCode::eStatusOutOfMemory);
  XML_Parser p = parser.get();

  TParseRun run(*this, p, fByteCharRefs);
  XML_SetUserData(p, &run);
  XML_SetElementHandler(p, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(p, OnCharacters);
  XML_SetProcessingInstructionHandler(p, OnProcessingInstruction);
  XML_SetNotationDeclHandler(p, OnNotationDecl);
  XML_SetEntityDeclHandler(p, OnEntityDecl);
  XML_SetSkippedEntityHandler(p, OnSkippedEntity);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

  struct TRunScope {
    TSaxReader& fReader;
    TParseRun& fRun;
    TRunScope(TSaxReader& reader, TParseRun& run) : fReader(reader), fRun(run) { fReader.fRun = &run; }
    ~TRunScope() {
      fReader.fLastLine = fReader.GetCurLine();
      fReader.fRun = nullptr;
    }
  } scope(*this, run);

  XML_Status status = XML_STATUS_OK;
  size_t offset = 0;
  do {
    const size_t slice = size - offset < kSliceSize ? size - offset : kSliceSize;
    const bool last = offset + slice == size;
    status = XML_Parse(p, data + offset, static_cast<int>(slice), last ? XML_TRUE : XML_FALSE);
    offset += slice;
  } while (status == XML_STATUS_OK && offset < size);

  if (run.fPending) std::rethrow_exception(run.fPending);
  if (status != XML_STATUS_OK) {
    // The text read before the error precedes it in the document.
    run.FlushText();
    FatalError(run.fRefusal.empty() ? XML_ErrorString(XML_GetErrorCode(p)) : run.fRefusal.c_str());
    return false;
  }
  run.FlushText();
  return true;
}

} // namespace NQORVTAVIX20
