#pragma once
// Event-driven XML reader. A subclass overrides the slots it cares about;
// Parse() reads one whole document and calls them in document order.
//
// What a subclass may rely on:
// - StartElement gets every attribute of the tag in a map (so in byte order
//   of the names); an empty-element tag gives StartElement then EndElement.
//   The map is filled by StartTag, which a subclass may take instead.
// - The character data between two pieces of markup comes in ONE call of
//   characters(), entity references and CDATA sections included; the text is
//   NUL-terminated at `length`. Comments do not split it.
// - An exception thrown by any slot leaves Parse() unchanged (same type,
//   same value); nothing more is called after it. The reader can then parse
//   again.
// - A document that is not well formed ends in one call of FatalError() with
//   the parser's message; GetCurLine() gives the line of the error there.
//   The base FatalError throws TTAVIXException(eStatusParseError).
// - Inputs come from outside: nothing is ever loaded from outside the text
//   (no external DTD, no external entity), and documents that declare
//   entities are refused, so no text can expand beyond its own size.

#include <saxreader/Export.h>
#include <cstddef>
#include <functional>
#include <map>
#include <string>

namespace NQORVTAVIX20 {

class SAXREADER_EXPORT TSaxReader {
public:
  TSaxReader();
  virtual ~TSaxReader();

  // One attribute of a tag: its name, and its value NUL-terminated at
  // `length` (a byte character reference may have put a NUL inside it).
  struct TAttribute {
    const char* name;
    const char* value;
    size_t length;
  };

  virtual void StartElement(const char* name, std::map<std::string, std::string>& attributes);
  // Every tag comes here first, its `count` attributes in document order,
  // valid until the call returns. The base puts them in a map and calls
  // StartElement; a subclass that reads tags by the hundred thousand may
  // take them here and spare the map.
  virtual void StartTag(const char* name, const TAttribute* attributes, size_t count);
  virtual void EndElement(const char* name);
  virtual void processingInstruction(const char* target, const char* data);
  virtual void characters(const char* text, unsigned int length);
  // Asked as a run of character data begins: whether the run is wanted
  // when it is nothing but blanks (spaces, tabs, line ends). The base says
  // yes. A reader that says no where it would drop such text anyway (the
  // layout between its elements) is spared holding it: a blank run then
  // never comes to characters(), and a run with more than blanks comes
  // from the first piece expat hands over that has more.
  virtual bool TakesBlankText();
  virtual void notationDecl(const char* name, const char* publicId, const char* systemId);
  // A DOCTYPE begins (before anything it declares is read); the base does
  // nothing. A subclass that takes no document type may throw here.
  virtual void StartDoctype(const char* name);
  virtual void FatalError(const char* message);
  // The steps that hand a processing instruction and a run of character data
  // to the slots above; a subclass seldom has reason to replace them.
  virtual void ParseJSSP(const char* target, const char* data);
  virtual void ParseCharData(const char* text, unsigned int length);

  // Parses the whole NUL-terminated document. True when it was well formed
  // (then every slot has been called), false after FatalError returned.
  bool Parse(char* text);
  // The same over a text that carries its own length.
  bool Parse(const std::string& text);
  // The same over a text handed over in pieces, each written by `next`
  // straight into the parser's buffer: a large document needs no buffer of
  // its own size. `next` is called with room for `piece` bytes and returns
  // how many it wrote; 0 ends the text. With byte character references on,
  // each piece is marked for them as it comes, so the pieces read exactly
  // as the whole text would, and the memory a parse takes still follows
  // the piece, not the text.
  //
  bool ParseStream(size_t piece, const std::function<size_t(char* buffer, size_t room)>& next);

  // Encodings: a document in UTF-8, UTF-16 (either byte order, told by its
  // byte order mark or its first character), ISO-8859-1, US-ASCII or
  // windows-1252 (named by its XML declaration, in any case) is read, and
  // the slots get its texts in UTF-8; a document that names any other
  // encoding ends as one that is not well formed, "unknown encoding".
  // True when a document that begins with head[0, size) is written two
  // bytes a character (UTF-16: its first two bytes tell): a NUL byte is
  // then half of a character, and "&#" spelt byte by byte no reference.
  static bool IsTwoByteText(const char* head, size_t size);

  // Every parse: a piece of markup (a tag with its attributes, a comment,
  // a declaration, a processing instruction) longer than kMaxMarkupBytes
  // ends it as a document that is not well formed, "markup (a tag, comment
  // or declaration) longer than 1 MiB" at the line where it begins,
  // wherever the pieces of the text begin and end: the parser would
  // otherwise hold it whole, in memory growing with it. One of exactly
  // kMaxMarkupBytes is read. (Its bytes are counted as the parser reads
  // them: with byte character references on, a reference in it as the
  // three bytes of its marker.)
  static constexpr size_t kMaxMarkupBytes = size_t(1) << 20;

  // The line being parsed (1 for the first), for the slots and FatalError
  // to name; 0 between parses.
  unsigned int GetCurLine() const;
  // How many bytes of the text come before what is being parsed, for the
  // slots to weigh what they build against what they have read; 0 between
  // parses.
  unsigned long long GetCurByte() const;
  // Why the last parse stopped at a document that is not well formed, as
  // "line 30: no element found"; empty after a parse that was.
  const std::string& GetSyntaxError() const { return fSyntaxError; }

  // Byte character references: off by default. When on, every character
  // reference below 256 (&#xNN; or &#NNN;, with any number of leading
  // zeros) in text or attribute values comes to the slots as the single
  // byte NN, controls and NUL included; that is how earlier versions of the
  // system's own writer stored a device's bytes.
  void SetByteCharRefs(bool on) { fByteCharRefs = on; }
  bool GetByteCharRefs() const { return fByteCharRefs; }

  // The model's texts: off by default. When on, every text the slots get
  // (attribute values, character data, the data of processing
  // instructions) is what the model keeps for it (Utf8Text, DisplayText.h),
  // byte character references read as the bytes they stand for: here a
  // document's texts take their meaning, however the document spells them.
  void SetModelText(bool on) { fModelText = on; }

  // The most the character data between two tags may hold, however other
  // markup (a processing instruction) parts it (unbounded by default): a
  // longer one ends the parse as a document that is not well formed,
  // "text longer than 16 MiB between two tags", at its line, before more
  // of it is held.
  void SetMaxTextBytes(size_t bytes) { fMaxTextBytes = bytes; }
  // The most elements open at once (unbounded by default): a deeper one
  // ends the parse as a document that is not well formed, "elements nested
  // too deeply (more than 256 levels)", at its line.
  void SetMaxDepth(size_t levels) { fMaxDepth = levels; }

  // The state of one parse, known only inside the library.
  struct TParseRun;

private:
  TSaxReader(const TSaxReader&) = delete;
  TSaxReader& operator=(const TSaxReader&) = delete;

  bool ParseBytes(const char* data, size_t size);
  // `encoding` is what the parser is told the text's encoding is.
  bool ParseText(const char* data, size_t size, bool marked, const char* encoding);
  // `feed` hands the text to the parser and returns expat's status.
  bool RunParse(TParseRun& run, const std::function<int()>& feed);

  bool fByteCharRefs;
  bool fModelText;
  size_t fMaxTextBytes;
  size_t fMaxDepth;
  std::string fSyntaxError;
  bool fFilling;   // a Parse is waiting for its text
  TParseRun* fRun; // the parse under way, null between parses
};

// Reads one of the program's own data files (a message table, a
// description) from its whole text, by its length, so a NUL in it is the
// fault it is rather than the end of the document, with elements nested
// at most kMaxDataFileDepth deep (the reader's depth is set so) and no
// piece of markup longer than kMaxMarkupBytes: no real file comes near
// either, and what a reader keeps for each open element would otherwise
// grow with a file nested millions deep. When the text is not
// well formed, one console warning names the file and the line
// ("<path> line 30: no element found") beside the detail the reader's
// FatalError logs, and the result is false: nothing the slots built from
// part of the document may be used. A reader whose FatalError throws has
// the same line said before its exception goes on to the caller. With
// `refusal`, nothing is said: the line goes there, for a caller that says
// the fault itself.
constexpr size_t kMaxDataFileDepth = 256;
SAXREADER_EXPORT bool ParseDataFile(TSaxReader& reader, const std::string& path, const std::string& text,
                                    std::string* refusal = nullptr);

} // namespace NQORVTAVIX20
