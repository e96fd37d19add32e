#pragma once
// The reader of the update-index dialect (TCIMSaxReader::SetKQ402Mode says
// what it reads): the CIM-XML reader hands it the parser's events once
// switched to the dialect, and it charges and refuses through the reader's
// state as the CIM-XML layout does.

#include <map>
#include <set>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

#include "CIMSaxState.h"

namespace NQORVTAVIX20 {
namespace saxreader {

class TKQ402Reader {
public:
  explicit TKQ402Reader(TCIMSaxReader::TState& state) : fState(state) {}

  void StartDoctype(const char* name);
  void StartElement(const char* name, std::map<std::string, std::string>& attributes);
  void EndElement(const char* name);
  void Characters(const char* text, unsigned int length);
  // Blank text is a value's own only inside a value; between elements it
  // is layout, never held.
  bool TakesBlankText() const { return InValue(); }

private:
  enum EKQElement { eKQIndex, eKQPackage, eKQProperty, eKQPropertyArray, eKQValue };

  int Top() const { return fStack.empty() ? -1 : fStack.back(); }
  // A PROPERTY or a VALUE is being read: its text is held.
  bool InValue() const { return Top() == eKQProperty || Top() == eKQValue; }

  TCIMSaxReader::TState& fState;
  std::vector<int> fStack; // what StartElement pushed, innermost last
  boost::shared_ptr<ICIMClass> fClass;
  boost::shared_ptr<ICIMInstance> fInstance;
  std::set<std::string> fIDs;
  std::set<std::string> fGiven; // properties of the package so far
  std::string fProperty;        // the declared name
  TType fType;                  // its declared type
  std::string fText;
  std::vector<TCIMValue> fElements;
  size_t fDeclared = 0; // declarations of the class a package is an instance of
};

} // namespace saxreader
} // namespace NQORVTAVIX20
