// Path texts made in part: each reference's text, its heads and its order
// are those of the whole text GetPath makes, whatever part of two texts
// differs and however long they are.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <tavixcore/CIMReference.h>
#include <tavixcore/CIMValue.h>
#include "PathText.h"
#include "testing/AllocationCount.h"
#include "testing/Sanitizer.h"

using namespace NQORVTAVIX20;

namespace {

typedef TCIMValue::TCIMType T;

TCIMReference Reference(const std::string& className, const std::vector<std::pair<std::string, TCIMValue>>& keys) {
  TCIMReference reference(className);
  for (const auto& key : keys)
    reference.AddKeyValue(key.first, key.second);
  return reference;
}

// Alike in their first 256 bytes, or not; a text of some KiB; names that end
// before a byte below and above the path's punctuation; quotes, backslashes,
// nulls, numbers and nested references.
std::vector<TCIMReference> References() {
  const std::string key(300, 'k');
  const std::string name(300, 'C');
  const TCIMReference inner = Reference("T_In", {{"Id", TCIMValue(key)}});
  return {
      Reference("T_Other", {}),
      Reference("T_Oth", {}),
      Reference("T_Other", {{"Name", TCIMValue("a")}}),
      Reference("T_Other", {{"Name", TCIMValue("A")}}),
      Reference("T_Other", {{"Name", TCIMValue(key)}}),
      Reference("T_Other", {{"Name", TCIMValue(key + "a")}}),
      Reference("T_Other", {{"Name", TCIMValue(key + "B")}}),
      Reference("T_Other", {{"Name", TCIMValue(key + "\"")}}),
      Reference("T_Other", {{"Name", TCIMValue(key + "\\")}}),
      Reference("T_Other", {{"Name", TCIMValue(key + std::string(5000, '"'))}}),
      Reference("T_Other", {{"Name", TCIMValue::Null(T::eString)}}),
      Reference("T_Other", {{"Name", TCIMValue(key)}, {"Other", TCIMValue(2)}}),
      Reference("T_Other", {{"Name", TCIMValue(key)}, {"Z", TCIMValue(1)}}),
      Reference("T_Other", {{"Name", TCIMValue(key)}, {"ZZ", TCIMValue(1)}}),
      Reference("T_Other", {{"Name", TCIMValue(key)}, {"Z!", TCIMValue(1)}}),
      Reference("T_Other", {{"Name", TCIMValue(key)}, {"Z", TCIMValue("1\"")}}),
      Reference("T_Other", {{"Name", TCIMValue(key)}, {"Z", TCIMValue(Reference("T_In", {}))}}),
      Reference("T_Other", {{"Names", TCIMValue(key)}}),
      Reference("T_Other", {{"Name", TCIMValue(inner)}}),
      Reference("T_Other", {{"Name", TCIMValue(Reference("T_In", {{"Id", TCIMValue(key + "b")}}))}}),
      Reference("T_Other", {{"Name", TCIMValue(Reference("T_In", {}))}}),
      Reference("T_Other", {{"Name", TCIMValue(Reference("T_In!", {}))}}),
      Reference("T_Other-x", {{"Name", TCIMValue(key)}}),
      Reference("T_OtherZ", {{"Name", TCIMValue(key)}}),
      Reference("t_other", {{"Name", TCIMValue(key + "A")}}),
      Reference(name, {}),
      Reference(name, {{"Name", TCIMValue("a")}}),
      Reference(name + "-", {}),
      Reference(name + "a", {}),
      Reference(name + "A", {{"Name", TCIMValue("a")}}),
  };
}

TEST(PathTextTest, IsTheTextGetPathMakesWholeOrInPart) {
  for (const TCIMReference& reference : References()) {
    const std::string path = reference.GetPath();
    EXPECT_EQ(report::PathText(reference), path);
    for (size_t room : {size_t(0), size_t(1), size_t(14), size_t(256), path.size() - 1, path.size(), path.size() + 1}) {
      std::string head;
      EXPECT_EQ(report::AppendPathHead(reference, head, room), path.size() <= room) << path << " / " << room;
      EXPECT_EQ(head, path.substr(0, room)) << room;
    }
  }
}

// A long key's path text is made at its size, beside the key's text alone:
// GetPath's grows, and passes through several times its length (not
// measured on a sanitizer's heap, which pads blocks).
TEST(PathTextTest, IsMadeAtItsSize) {
  const size_t length = 1 << 20;
  const TCIMReference reference = Reference("T_Other", {{"Name", TCIMValue(std::string(length, 'k'))}});
  const std::uint64_t before = tavixtest::HeapBytesInUse();
  tavixtest::ResetHeapPeak();
  const std::string text = report::PathText(reference);
  const std::uint64_t held = tavixtest::HeapPeakBytes() - before;
  EXPECT_EQ(text.size(), length + 15); // T_Other.Name="..."
  if (!tavixtest::kAddressSanitizer) {
    EXPECT_LE(held, 2 * length + (64 << 10)) << "made in " << held << " bytes";
  }
}

TEST(PathTextTest, OrdersAsTheWholeTexts) {
  const std::vector<TCIMReference> references = References();
  for (bool ignoreCase : {false, true}) {
    auto text = [&](size_t i) {
      std::string path = references[i].GetPath();
      if (ignoreCase)
        for (char& c : path)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return path;
    };
    for (size_t a = 0; a < references.size(); ++a) {
      for (size_t b = 0; b < references.size(); ++b) {
        const int expected = text(a) < text(b) ? -1 : (text(a) == text(b) ? 0 : 1);
        EXPECT_EQ(report::ComparePathTexts(references[a], references[b], ignoreCase), expected)
            << references[a].GetPath() << " / " << references[b].GetPath() << (ignoreCase ? ", ignoring case" : "");
      }
    }
  }
}

// The same text for certain: alike values, references key by key; values
// of other types are not, whatever their texts.
TEST(PathTextTest, SameTextOnlyWhereCertain) {
  const std::string key(300, 'k');
  struct TCase {
    TCIMValue a, b;
    bool same;
  };
  const std::vector<TCase> cases = {
      {TCIMValue(key), TCIMValue(key), true},
      {TCIMValue(key), TCIMValue(key + "x"), false},
      {TCIMValue("5"), TCIMValue(5u), false},
      {TCIMValue(Reference("T_A", {{"Id", TCIMValue(key)}})), TCIMValue(Reference("T_A", {{"Id", TCIMValue(key)}})),
       true},
      {TCIMValue(Reference("T_A", {{"Id", TCIMValue(key)}})), TCIMValue(Reference("T_B", {{"Id", TCIMValue(key)}})),
       false},
      {TCIMValue(Reference("T_A", {{"Id", TCIMValue(key)}})),
       TCIMValue(Reference("T_A", {{"Id", TCIMValue(key)}, {"More", TCIMValue(1)}})), false},
      {TCIMValue(Reference("T_A", {{"Id", TCIMValue(Reference("T_B", {}))}})),
       TCIMValue(Reference("T_A", {{"Id", TCIMValue(Reference("T_B", {}))}})), true},
      {TCIMValue(Reference("T_A", {})), TCIMValue("T_A"), false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(report::SameText(c.a, c.b), c.same) << c.a.ToString(10) << " / " << c.b.ToString(10);
    EXPECT_EQ(report::SameText(c.b, c.a), c.same) << c.b.ToString(10) << " / " << c.a.ToString(10);
  }
}

} // namespace
