#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>
#include "testing/Status.h"

using namespace NQORVTAVIX20;

namespace {

using tavixtest::StatusOf;

TCIMReference Nested() {
  TCIMReference inner("QORVEX_ComputerSystem");
  inner.AddKeyValue("Name", TCIMValue("srv\"1"));
  inner.AddKeyValue("CreationClassName", TCIMValue("QORVEX_ComputerSystem"));
  return inner;
}

TCIMReference DoublyNested() {
  TCIMReference outer("QORVEX_Port");
  outer.AddKeyValue("DeviceID", TCIMValue("p\\1"));
  outer.AddKeyValue("System", TCIMValue(Nested()));
  return outer;
}

// Counterpart of the writers' collector: first value of a name stays.
struct TAddToMap {
  explicit TAddToMap(std::map<std::string, TCIMValue>& m) : fMap(&m) {}
  bool operator()(std::pair<std::string, TCIMValue> binding) {
    fMap->insert(binding);
    return true;
  }
  std::map<std::string, TCIMValue>* fMap;
};

} // namespace

TEST(CIMReference, CanonicalPathGrammar) {
  struct TCase {
    const char* name;
    std::vector<std::pair<std::string, TCIMValue>> keys; // in the order added
    std::string path;
  } cases[] = {
      {"no keys", {}, "QORVEX_Fan"},
      {"string key", {{"Name", TCIMValue("fan1")}}, "QORVEX_Fan.Name=\"fan1\""},
      {"numeric keys are quoted",
       {{"Index", TCIMValue(static_cast<unsigned char>(5))},
        {"Delta", TCIMValue(-3)},
        {"Big", TCIMValue(18446744073709551615ULL)}},
       "QORVEX_Fan.Big=\"18446744073709551615\",Delta=\"-3\",Index=\"5\""},
      {"boolean and real",
       {{"On", TCIMValue(true)}, {"Ratio", TCIMValue(0.1)}},
       "QORVEX_Fan.On=\"true\",Ratio=\"0.1\""},
      {"byte order: upper case before lower case, C before N",
       {{"name", TCIMValue("c")},
        {"Name", TCIMValue("b")},
        {"CreationClassName", TCIMValue("a")},
        {"_x", TCIMValue("d")}},
       "QORVEX_Fan.CreationClassName=\"a\",Name=\"b\",_x=\"d\",name=\"c\""},
      {"quote and backslash escaped",
       {{"Name", TCIMValue("say \"hi\" C:\\dir\\")}},
       "QORVEX_Fan.Name=\"say \\\"hi\\\" C:\\\\dir\\\\\""},
      {"empty and null values", {{"A", TCIMValue("")}, {"B", TCIMValue::Null(13)}}, "QORVEX_Fan.A=\"\",B=\"\""},
      {"punctuation inside a value", {{"Name", TCIMValue("a,b=c.d")}}, "QORVEX_Fan.Name=\"a,b=c.d\""},
      {"first value of a twice-given key",
       {{"Name", TCIMValue("first")}, {"Name", TCIMValue("second")}},
       "QORVEX_Fan.Name=\"first\""},
      {"date-time key",
       {{"Since", TCIMValue(TCIMDateTime(2024, 1, 2, 3, 4, 5, 6, -300))}},
       "QORVEX_Fan.Since=\"20240102030405.000006-300\""},
      {"nested reference: its own path text in parentheses",
       {{"Antecedent", TCIMValue(Nested())}},
       "QORVEX_Fan.Antecedent=(QORVEX_ComputerSystem.CreationClassName=\"QORVEX_ComputerSystem\","
       "Name=\"srv\\\"1\")"},
      {"reference nested twice: the same at every level",
       {{"Dependent", TCIMValue(DoublyNested())}},
       "QORVEX_Fan.Dependent=(QORVEX_Port.DeviceID=\"p\\\\1\",System=("
       "QORVEX_ComputerSystem.CreationClassName=\"QORVEX_ComputerSystem\",Name=\"srv\\\"1\"))"},
      {"null and array references are quoted text",
       {{"None", TCIMValue::Null(15)},
        {"Some", TCIMValue(TCIMValue::TCIMType(15 | TCIMValue::TCIMType::eArrayFlag), 0,
                           {TCIMValue(Nested()), TCIMValue(TCIMReference("QORVEX_Fan"))})}},
       "QORVEX_Fan.None=\"\",Some=\"QORVEX_ComputerSystem.CreationClassName=\\\"QORVEX_ComputerSystem\\\","
       "Name=\\\"srv\\\\\\\"1\\\",QORVEX_Fan\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCIMReference ref("QORVEX_Fan");
    for (const auto& k : c.keys)
      ref.AddKeyValue(k.first, k.second);
    EXPECT_EQ(c.path, ref.GetPath());
    EXPECT_EQ(c.path, TCIMValue(ref).ToString(10));

    // Round trip: the parsed reference prints the same text.
    const TCIMReference parsed = TCIMReference::ParsePath(c.path);
    EXPECT_EQ("QORVEX_Fan", parsed.GetClassName());
    EXPECT_EQ(c.path, parsed.GetPath());
    EXPECT_EQ(ref, parsed);
  }
}

TEST(CIMReference, ParsedKeysAreStringsOrReferencesAsTheirTextSays) {
  TCIMReference ref("QORVEX_Fan");
  ref.AddKeyValue("Dependent", TCIMValue(DoublyNested()));
  ref.AddKeyValue("Speed", TCIMValue(1200));
  const TCIMReference parsed = TCIMReference::ParsePath(ref.GetPath());
  EXPECT_EQ(TCIMValue::TCIMType::eString, parsed.GetKeyValue("Speed").GetType());
  ASSERT_EQ(TCIMValue::TCIMType::eReference, parsed.GetKeyValue("Dependent").GetType());
  const TCIMReference port = static_cast<TCIMReference>(parsed.GetKeyValue("Dependent"));
  EXPECT_EQ(DoublyNested().GetPath(), port.GetPath());
  EXPECT_EQ("p\\1", static_cast<std::string>(port.GetKeyValue("DeviceID")));
  const TCIMReference system = static_cast<TCIMReference>(port.GetKeyValue("System"));
  EXPECT_EQ("srv\"1", static_cast<std::string>(system.GetKeyValue("Name")));
}

// A chain of references `depth` levels deep, each keyed by its level and
// by the next one.
TCIMReference Chain(unsigned depth) {
  TCIMReference ref("QORVEX_Link");
  ref.AddKeyValue("Id", TCIMValue(std::to_string(depth) + "\"\\"));
  for (unsigned level = depth - 1; level >= 1; --level) {
    TCIMReference outer("QORVEX_Link");
    outer.AddKeyValue("Id", TCIMValue(std::to_string(level) + "\"\\"));
    outer.AddKeyValue("Next", TCIMValue(ref));
    ref = outer;
  }
  return ref;
}

TEST(CIMReference, PathTextGrowsLinearlyWithTheNestingAndReadsBack) {
  const size_t perLevel = Chain(2).GetPath().size() - Chain(1).GetPath().size();
  for (unsigned depth : {1u, 2u, 3u, 8u, TCIMReference::kMaxPathDepth}) {
    SCOPED_TRACE(depth);
    const TCIMReference chain = Chain(depth);
    const std::string path = chain.GetPath();
    EXPECT_LE(path.size(), Chain(1).GetPath().size() + (depth - 1) * (perLevel + 4)) << path;
    const TCIMReference parsed = TCIMReference::ParsePath(path);
    EXPECT_EQ(path, parsed.GetPath());
    EXPECT_EQ(chain, parsed);
    // Walks down the parsed chain: every level a reference.
    TCIMReference level = parsed;
    for (unsigned at = 1; at < depth; ++at) {
      EXPECT_EQ(std::to_string(at) + "\"\\", static_cast<std::string>(level.GetKeyValue("Id")));
      ASSERT_EQ(TCIMValue::TCIMType::eReference, level.GetKeyValue("Next").GetType().GetCode());
      level = static_cast<TCIMReference>(level.GetKeyValue("Next"));
    }
    EXPECT_EQ(std::to_string(depth) + "\"\\", static_cast<std::string>(level.GetKeyValue("Id")));
    EXPECT_FALSE(level.HasKey("Next"));
  }
  // One more level would print a text that does not parse.
  TCIMReference outer("QORVEX_Link");
  EXPECT_EQ(3, StatusOf([&] { outer.AddKeyValue("Next", TCIMValue(Chain(TCIMReference::kMaxPathDepth))); }));
  EXPECT_EQ(0u, outer.GetKeyCount());
  EXPECT_EQ(0, StatusOf([&] { outer.AddKeyValue("Next", TCIMValue(Chain(TCIMReference::kMaxPathDepth - 1))); }));
}

TEST(CIMReference, ParenthesesNestOnlyUpToTheLimit) {
  auto nested = [](unsigned levels) {
    std::string text;
    for (unsigned i = 0; i < levels; ++i)
      text += "A.K=(";
    text += "A.K=\"v\"";
    return text + std::string(levels, ')');
  };
  EXPECT_EQ(0, StatusOf([&] { TCIMReference::ParsePath(nested(TCIMReference::kMaxPathDepth - 1)); }));
  EXPECT_EQ(9, StatusOf([&] { TCIMReference::ParsePath(nested(TCIMReference::kMaxPathDepth)); }));
  EXPECT_EQ(9, StatusOf([&] { TCIMReference::ParsePath(nested(100000)); }));
}

TEST(CIMReference, MalformedPathThrows9) {
  const char* cases[] = {
      "",                    // no class
      ".Name=\"a\"",         // no class
      "Cls.",                // dot without a binding
      "Cls.Name",            // no '='
      "Cls.Name=",           // no value
      "Cls.Name=a",          // unquoted value
      "Cls.=\"a\"",          // no key name
      "Cls.Name=\"a",        // unterminated
      "Cls.Name=\"a\\\"",    // escaped quote leaves it unterminated
      "Cls.Name=\"a\\",      // backslash at the end
      "Cls.Name=\"a\\n\"",   // unknown escape
      "Cls.Name=\"a\",",     // trailing comma
      "Cls.Name=\"a\"x",     // text after the value
      "Cls.Name=\"a\"\"",    // stray quote
      "Cls Name=\"a\"",      // blank in the class name
      "Cls.Na me=\"a\"",     // blank in the key name
      "Cls.A=\"1\".B=\"2\"", // second dot
      "Cls.K=(",             // unterminated reference
      "Cls.K=()",            // reference without a class
      "Cls.K=(A.B=\"1\"",    // reference without its ')'
      "Cls.K=(A.B=\"1\"))",  // one ')' too many
      "Cls.K=(A.B=1)",       // unquoted value inside
      "Cls.K=(A(.B=\"1\")",  // '(' in a nested class name
      "C(ls.K=\"1\"",        // '(' in the class name
      "Cls.K)=\"1\"",        // ')' in a key name
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(9, StatusOf([&] { TCIMReference::ParsePath(text); }));
  }
}

// Names are checked where a reference is made: none with a class prints a
// text that does not parse.
TEST(CIMReference, NamesThePathCannotHoldAreRefused) {
  const std::string refused[] = {"",
                                 "A B",
                                 "A.B",
                                 "A,B",
                                 "A=B",
                                 "A\"B",
                                 "A\\B",
                                 "A(B",
                                 "A)B",
                                 "A\tB",
                                 "A\nB",
                                 std::string("A\0B", 3),
                                 "A\x7f"
                                 "B",
                                 "\x1b[2J"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(TCIMReference::IsName(name));
    EXPECT_EQ(3, StatusOf([&] { TCIMReference r(name); }));
    EXPECT_EQ(3, StatusOf([&] { TCIMReference r(name, boost::shared_ptr<ICIMNamespace>()); }));
    EXPECT_EQ(
        3, StatusOf([&] {
          TCIMReference r(boost::shared_ptr<ICIMNamespace>(), std::map<std::string, TCIMValue>{{name, TCIMValue("v")}});
        }));
    TCIMReference ref("Cls");
    EXPECT_EQ(3, StatusOf([&] { ref.SetClassName(name); }));
    EXPECT_EQ(3, StatusOf([&] { ref.AddKeyValue(name, TCIMValue("v")); }));
    EXPECT_EQ("Cls", ref.GetPath());
  }
  // Every other byte may be part of a name: markup, slashes, 8-bit text.
  for (const std::string name : {"A/<B>&'", "\xc3\xa9t\xe9", "_0-9:;!?*#$%@[]{}|~^`+"}) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_TRUE(TCIMReference::IsName(name));
    TCIMReference ref(name);
    ref.AddKeyValue(name, TCIMValue(name));
    EXPECT_EQ(ref, TCIMReference::ParsePath(ref.GetPath()));
  }
  // A key holding a reference without a class would print "K=()".
  TCIMReference ref("Cls");
  EXPECT_EQ(3, StatusOf([&] { ref.AddKeyValue("K", TCIMValue(TCIMReference())); }));
  EXPECT_EQ(0u, ref.GetKeyCount());
}

namespace {

// Random references as the model builds them: classes and keys of any name
// the path can hold, values of every type with the path's punctuation,
// quotes, backslashes and control bytes in them, references nested to the
// limit.
class TRandomReferences {
public:
  explicit TRandomReferences(unsigned seed) : fRandom(seed) {}

  // A reference with a chain of `spine` references below it; other keys
  // nest a few levels at most, within `room`.
  TCIMReference Make(unsigned spine, unsigned room) {
    TCIMReference ref(Name());
    if (spine > 0)
      ref.AddKeyValue(Name(), TCIMValue(Make(spine - 1, room - 1)));
    for (unsigned keys = Below(5); keys > 0; --keys)
      ref.AddKeyValue(Name(), Value(room));
    return ref;
  }

private:
  unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(fRandom); }

  std::string Text(const std::string& alphabet, unsigned longest) {
    std::string text;
    for (unsigned n = Below(longest + 1); n > 0; --n)
      text += alphabet[Below(static_cast<unsigned>(alphabet.size()))];
    return text;
  }

  std::string Name() {
    static const std::string kAlphabet = "ABCXYZabcxyz0189_-:/<>&'!?*#$%@[]{}|~^`+;\x80\xa9\xc3\xff";
    std::string name = Text(kAlphabet, 6);
    return name.empty() ? "N" : name;
  }

  TCIMValue Value(unsigned room) {
    static const std::string kBytes = std::string("\"\\(),=. \t\naZ09\x1b\x7f\xe9\xff", 19) + std::string(1, '\0');
    switch (Below(10)) {
    case 0:
      return TCIMValue(static_cast<long long>(fRandom()) - static_cast<long long>(fRandom()));
    case 1:
      return TCIMValue(Below(2) == 1);
    case 2:
      return TCIMValue(TCIMDateTime(2000 + Below(50), 1 + Below(12), 1 + Below(28), Below(24), Below(60), Below(60),
                                    Below(1000000), -720 + static_cast<int>(Below(1441))));
    case 3:
      return TCIMValue::Null(Below(2) ? TCIMValue::TCIMType::eString : TCIMValue::TCIMType::eReference);
    case 4:
      return TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eString | TCIMValue::TCIMType::eArrayFlag), 0,
                       {TCIMValue(Text(kBytes, 4)), TCIMValue(Text(kBytes, 4))});
    case 5:
      if (room > 0)
        return TCIMValue(Make(0, std::min(room - 1, 2u)));
      break;
    default:
      break;
    }
    return TCIMValue(Text(kBytes, 12));
  }

  std::mt19937 fRandom;
};

// The parsed reference holds what the built one does: the same names, each
// reference key a reference, every other key its text.
void ExpectSameBindings(const TCIMReference& built, const TCIMReference& parsed) {
  ASSERT_EQ(built.GetClassName(), parsed.GetClassName());
  ASSERT_EQ(built.GetKeyCount(), parsed.GetKeyCount());
  built.EnumerateKeyBindings([&](const std::string& name, const TCIMValue& value) {
    const TCIMValue& back = parsed.GetKeyValue(name);
    if (!value.IsNull() && !value.IsArray() && value.GetType().GetCode() == TCIMValue::TCIMType::eReference) {
      EXPECT_EQ(TCIMValue::TCIMType::eReference, back.GetType().GetCode());
      ExpectSameBindings(static_cast<TCIMReference>(value), static_cast<TCIMReference>(back));
    } else {
      EXPECT_EQ(TCIMValue::TCIMType::eString, back.GetType().GetCode());
      EXPECT_EQ(value.IsNull() ? std::string() : value.ToString(10), static_cast<std::string>(back));
    }
    return true;
  });
}

} // namespace

TEST(CIMReference, EveryReferenceTheModelBuildsPrintsATextThatParsesBackToItself) {
  TRandomReferences random(20240229);
  for (unsigned i = 0; i < 1000; ++i) {
    const unsigned spine = i % TCIMReference::kMaxPathDepth;
    const TCIMReference built = random.Make(spine, TCIMReference::kMaxPathDepth - 1);
    const std::string path = built.GetPath();
    TCIMReference parsed;
    ASSERT_EQ(0, StatusOf([&] { parsed = TCIMReference::ParsePath(path); })) << testing::PrintToString(path);
    ASSERT_EQ(path, parsed.GetPath());
    ExpectSameBindings(built, parsed);
  }
}

// Files written by earlier versions quoted the reference keys of the
// outermost level (the deeper ones were in parentheses already): the grammar
// reads such a key as a string holding the path text of its reference, which
// parses in turn.
TEST(CIMReference, TextsOfFilesWrittenBeforeStillParse) {
  TCIMReference sensor("CIM_Sensor");
  sensor.AddKeyValue("DeviceID", TCIMValue("s\\1"));
  struct TCase {
    std::string text;
    std::string key;     // a key written quoted that holds a reference, or none
    TCIMReference inner; // the reference it holds
  } cases[] = {
      {"CIM_Dependency.Antecedent=\"CIM_Fan.DeviceID=\\\"f1\\\"\",Dependent=\"CIM_Sensor.DeviceID=\\\"s\\\\\\\\1\\\"\"",
       "Dependent", sensor},
      {"QORVEX_Fan.Dependent=\"QORVEX_Port.DeviceID=\\\"p\\\\\\\\1\\\",System=("
       "QORVEX_ComputerSystem.CreationClassName=\\\"QORVEX_ComputerSystem\\\",Name=\\\"srv\\\\\\\"1\\\")\"",
       "Dependent", DoublyNested()},
      {"T_Other.Flag=\"true\",Id=\"4\"", "", TCIMReference()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TCIMReference parsed;
    ASSERT_EQ(0, StatusOf([&] { parsed = TCIMReference::ParsePath(c.text); }));
    EXPECT_EQ(c.text, parsed.GetPath());
    if (c.key.empty())
      continue;
    const TCIMValue& quoted = parsed.GetKeyValue(c.key);
    ASSERT_EQ(TCIMValue::TCIMType::eString, quoted.GetType().GetCode());
    TCIMReference inner;
    ASSERT_EQ(0, StatusOf([&] { inner = TCIMReference::ParsePath(static_cast<std::string>(quoted)); }));
    EXPECT_EQ(c.inner, inner);
  }
}

TEST(CIMReference, KeyBindingsEnumerateInNameOrder) {
  TCIMReference ref("Cls");
  ref.AddKeyValue("b", TCIMValue(2));
  ref.AddKeyValue("B", TCIMValue(1));
  ref.AddKeyValue("a", TCIMValue(3));
  ref.AddKeyValue("B", TCIMValue(9)); // ignored
  EXPECT_EQ(3u, ref.GetKeyCount());
  EXPECT_TRUE(ref.HasKey("B"));
  EXPECT_FALSE(ref.HasKey("c"));
  EXPECT_EQ(1, static_cast<int>(ref.GetKeyValue("B")));
  EXPECT_EQ(15, StatusOf([&] { ref.GetKeyValue("c"); }));

  std::vector<std::string> names;
  ref.EnumerateKeyBindings([&](const std::string& name, const TCIMValue&) {
    names.push_back(name);
    return true;
  });
  EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), names);

  names.clear();
  ref.EnumerateKeyBindings([&](const std::string& name, const TCIMValue&) {
    names.push_back(name);
    return names.size() < 2; // stop after the second
  });
  EXPECT_EQ((std::vector<std::string>{"B", "a"}), names);

  // The pair form, as a functor and wrapped in its boost::function.
  std::map<std::string, TCIMValue> m;
  ref.EnumerateKeyBindings(TAddToMap(m));
  EXPECT_EQ(3u, m.size());
  std::map<std::string, TCIMValue> m2;
  boost::function<bool(std::pair<std::string, TCIMValue>)> cb = TAddToMap(m2);
  ref.EnumerateKeyBindings(cb);
  EXPECT_EQ(m, m2);
  EXPECT_EQ(TCIMValue(3), m["a"]);
}

TEST(CIMReference, BuiltFromAKeyMap) {
  std::map<std::string, TCIMValue> keys;
  keys["Name"] = TCIMValue("x");
  keys["CreationClassName"] = TCIMValue("Cls");
  TCIMReference ref(boost::shared_ptr<ICIMNamespace>(), keys);
  ref.SetClassName("Cls");
  EXPECT_EQ("Cls.CreationClassName=\"Cls\",Name=\"x\"", ref.GetPath());
  EXPECT_FALSE(ref.GetNamespace());
}

TEST(CIMReference, EqualityAndOrderFollowThePath) {
  TCIMReference a("Cls"), b("Cls"), c("Cls");
  a.AddKeyValue("K1", TCIMValue("1"));
  a.AddKeyValue("K2", TCIMValue("2"));
  b.AddKeyValue("K2", TCIMValue("2"));
  b.AddKeyValue("K1", TCIMValue("1"));
  c.AddKeyValue("K1", TCIMValue(1)); // other type, same text
  EXPECT_EQ(a, b);
  EXPECT_NE(a, TCIMReference("Cls"));
  EXPECT_NE(TCIMReference("Cls"), TCIMReference("cls"));
  EXPECT_TRUE(TCIMReference("Cls") < a);
  EXPECT_FALSE(a < b);
  EXPECT_EQ(TCIMReference::ParsePath("Cls.K1=\"1\""), c);
}

TEST(CIMReference, SetClassNeedsAClass) {
  TCIMReference ref("Cls");
  EXPECT_EQ(3, StatusOf([&] { ref.SetClass(boost::shared_ptr<ICIMClass>()); }));
  EXPECT_EQ("Cls", ref.GetClassName());
}

TEST(CIMReference, HoldsItsNamespaceWeakly) {
  struct TDummy {};
  boost::shared_ptr<TDummy> owner(new TDummy);
  // Any object stands in for the namespace: only its lifetime is tested.
  boost::shared_ptr<ICIMNamespace> ns(owner, reinterpret_cast<ICIMNamespace*>(owner.get()));
  TCIMReference ref("Cls", ns);
  EXPECT_EQ(ns, ref.GetNamespace());
  TCIMReference copy(ref);
  EXPECT_EQ(ns, copy.GetNamespace());
  ns.reset();
  owner.reset();
  EXPECT_FALSE(ref.GetNamespace());
  EXPECT_FALSE(copy.GetNamespace());
  EXPECT_EQ("Cls", ref.GetPath());
}
