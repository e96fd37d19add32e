#pragma once
// Reads a CIM-XML DECLARATION document into a namespace: qualifier
// declarations, classes and instances, in document order. It accepts the
// layout the system's CIM-XML writer produces (and the hand-written schema
// files in the same layout):
//   - every text (names, values, key values, paths) is what the model
//     keeps for it (Utf8Text), however the document spells it: character
//     references below 0x100 (&#x0; .. &#xff;, any number of leading
//     zeros), which earlier versions wrote for single bytes, stand for
//     those bytes, read as those versions read a device's bytes
//     (Utf8TextOfByteRefs: a UTF-8 sequence as its character, a control as
//     its control picture, any other byte from 0x80 up as its code page
//     1252 character), so an earlier file reads as its reports showed it;
//   - a QUALIFIER without a declaration in the namespace keeps the type its
//     element names and the flavors its attributes give;
//   - qualifiers a class does not repeat come from its superclass (the
//     namespace propagates them);
//   - key values inside references take the types of the referenced
//     class's key declarations (the document only says string, boolean or
//     numeric); arrays of references are path texts;
//   - a property element without a value is an explicit null, a property
//     without an element stays unset, an empty VALUE is an empty string.
// Rules for definitions met again: a qualifier declaration or class that
// the namespace already has is skipped when it is identical and refused
// otherwise; a SUPERCLASS the namespace does not have is refused.
//
// Every failure (syntax, an element out of place, a definition or value the
// namespace refuses) is logged at Error with the document name, the line
// and the reason, and ends Parse with TTAVIXException(eStatusParseError).
// What was added to the namespace before the failure stays there.
// A reason that names text of the document (a name, a value, a path) quotes
// it in single quotes, and names of elements and attributes unquoted, both
// as a line of a log shows text (LineText), with line feeds and tabs
// escaped too, so the reason stays one line that cannot act on a terminal; of a
// text longer than kMaxQuotedBytes it shows the first kMaxQuotedBytes bytes
// (less, not to split a character), "..." and the whole length:
//   instance of the unknown class 'A\x1b[2J\x0aB'
//   instance of the unknown class 'AAAA...' (209715200 bytes)
//
// Nesting: the layout nests elements to a fixed depth, except a reference
// whose key is a reference. Such a chain (VALUE.REFERENCE inside a key
// binding, or a reference path text whose key is a path) is refused beyond
// kMaxReferenceDepth levels with "reference nested too deeply at line N", so
// no document of any size makes reading, building or destroying what was read
// recurse without bound. Qualifier declarations and instances do not nest.
// A class with more than kMaxClassDepth superclasses above it is refused
// likewise, "class 'X' nested too deeply (more than 4096 superclasses)":
// writing, reporting and comparing a hierarchy walk it class by class.
// A value's text (or a key's) longer than kMaxTextBytes is refused as the
// parser refuses it, "text longer than 16 MiB between two tags".
//
// One reader reads one document.
#include <saxreader/Export.h>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <saxreader/SaxReader.h>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

class SAXREADER_EXPORT TCIMSaxReader : public TSaxReader {
public:
  // An association's end whose key names another association: a few levels
  // are all the model needs, and each level costs a stack frame to build.
  static const unsigned int kMaxReferenceDepth = 8;
  // A schema's hierarchy is a dozen classes deep; a chain of thousands is
  // read, written and reported, one of any depth would be walked by every
  // one of them.
  static const unsigned int kMaxClassDepth = 4096;
  // Enough for the names and object paths of the schema's instances; what
  // is longer is no name a person reads whole on a console line anyway.
  static const size_t kMaxQuotedBytes = 256;
  // One value's text (or a key's), as read: no value of a snapshot comes
  // near it, and one that long is held whole several times on its way into
  // the model and the reports.
  static constexpr size_t kMaxTextBytes = size_t(16) << 20;

  // What reading a document may build. What it builds is charged as it is
  // built, near what each part costs once built, its part of the reports
  // included (GetModelCharged), and may pass neither modelBudget nor
  // modelTenths tenths of what has been read of it plus modelBase. Past
  // either the document is refused, "<name>: holds more than a snapshot
  // may: what it builds passes 512 MiB at line N", or "... passes 2.5 times
  // the 7 MiB read by line N" ("an update index" in its dialect). A
  // snapshot builds well under both; a document of a shape that costs more
  // than that share of its size is refused once past it, whatever its size.
  struct SAXREADER_EXPORT TOptions {
    TOptions();               // the bounds the system reads every document under:
    size_t modelBudget;       // 512 MiB, twice the largest document a result file may hold
    size_t modelBase;         // 32 MiB
    unsigned int modelTenths; // 25
  };

  explicit TCIMSaxReader(boost::shared_ptr<ICIMNamespace> target, const TOptions& options = TOptions());
  ~TCIMSaxReader() override;

  // What the document has built so far, as charged.
  size_t GetModelCharged() const;

  // The name the failure messages give for the document (a file path).
  void SetDocumentName(const std::string& name);

  // Switches to the 4.02 update-index dialect of the update-level check:
  //   <KQINDEX VERSION="4.02">
  //     <PACKAGE ID="p1">
  //       <PROPERTY NAME="Version">bios-[1.05]-</PROPERTY>
  //       <PROPERTY.ARRAY NAME="applicableMachineTypes">
  //         <VALUE>-[QI01]-</VALUE><VALUE>-[QX01]-</VALUE>
  //       </PROPERTY.ARRAY>
  //     </PACKAGE>
  //   </KQINDEX>
  // The root is KQINDEX with the one attribute VERSION, <major>.<minor> with
  // 1-3 and 2 digits, compared as (major, minor): 4.02 and later are read,
  // earlier ones refused. Its only children are PACKAGEs, each with the one
  // attribute ID (1-256 bytes, no control characters, unique in the
  // document), which becomes the key PackageID of an instance of
  // QORVUM_SystemUpdateElement; the target must define that class. A
  // PACKAGE holds PROPERTY (the text exactly as written) and PROPERTY.ARRAY
  // (of VALUEs) elements with the one attribute NAME: a property the class
  // declares, other than PackageID, scalar or array as declared, each once,
  // converted to the declared type. Each instance is added at the end of its
  // PACKAGE. Nothing else is taken: no other element, attribute or text, and
  // no DOCTYPE at all. Character references are characters. No classes are
  // collected.
  void SetKQ402Mode();

  // The classes the document defined (or repeated identically), in
  // document order.
  std::vector<boost::shared_ptr<ICIMClass>> GetClassesCollected() const;
  size_t GetInstancesAdded() const;

  // Why and where the document was refused; empty and 0 until then.
  const std::string& GetErrorMessage() const;
  unsigned int GetErrorLine() const;
  // Why and where, as the user is told it: "line N: <why>", or the reason
  // alone where it names its line itself; empty until the document was
  // refused.
  std::string GetErrorText() const;

  void StartElement(const char* name, std::map<std::string, std::string>& attributes) override;
  void StartTag(const char* name, const TAttribute* attributes, size_t count) override;
  void EndElement(const char* name) override;
  void characters(const char* text, unsigned int length) override;
  // Blank text is a value's own only inside a value; between elements it
  // is layout, never held.
  bool TakesBlankText() override;
  void FatalError(const char* message) override;
  void StartDoctype(const char* name) override;

  struct TState; // what the reader keeps between its callbacks

private:
  std::unique_ptr<TState> fState;
};

} // namespace NQORVTAVIX20
