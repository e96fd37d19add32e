/*
 * Checks that status codes translate to distinct texts, that an exception's code and text outlast
 * a rethrow, and that copies of an appending callback share one vector.
 */
#include <tavixcore/Callbacks.h>
#include <tavixcore/TAVIXException.h>

#include <cstring>
#include <set>
#include <gtest/gtest.h>

using namespace NQORVTAVIX20;

namespace {

TEST(StatusCode, EveryCodeTheSystemUsesHasItsOwnText) {
  const int codes[] = {1, 2, 3, 4, 9, 11, 12, 15, 21, 26, 27, 31, 32, 33, 34, 35, 37, 38, 39};
  const std::string unknown = TTAVIXStatusCode::TranslateStatusCode(9999);
  std::set<std::string> seen;
  for (int code : codes) {
    const std::string text = TTAVIXStatusCode::TranslateStatusCode(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_NE(unknown, text) << code;
    // insert() returns false in second when an earlier code already gave this text.
    EXPECT_TRUE(seen.insert(text).second) << "duplicate text for " << code;
  }
}

TEST(TAVIXException, CarriesCodeAndItsTextSurvivesCopies) {
  // Declared outside both try blocks, so it is read after the exception objects are gone.
  const char* text = nullptr;
  try {
    try {
      throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
    } catch (const TTAVIXException& caught) {
      TTAVIXException copy = caught; // kept by value, thrown again as a new object
      // Thrown inside a handler, so only the outer try can catch it.
      throw TTAVIXException(copy.GetStatusCode());
    }
  } catch (const std::exception& e) {
    const TTAVIXException* te = dynamic_cast<const TTAVIXException*>(&e);
    ASSERT_NE(nullptr, te);
    EXPECT_EQ(26, te->GetCode());
    text = e.what();
  }
  // The text belongs to the library, not to the exception object.
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(TTAVIXStatusCode::TranslateStatusCode(26), text);
}

TEST(AddToVectorCallback, CopiesAppendToTheSameVectorInCallOrder) {
  std::vector<boost::shared_ptr<int>> vec{boost::shared_ptr<int>(new int(0))};
  TAddToVectorCallback<int> a(vec);
  TAddToVectorCallback<int> b(vec);
  // Converted from a, yet it must still append to vec: 0 is preset, then stored, b and a add 1, 2
  // and 3.
  TEnumerateCallback<int> stored = a; // as enumerations take it
  EXPECT_TRUE(stored(boost::shared_ptr<int>(new int(1))));
  EXPECT_TRUE(b(boost::shared_ptr<int>(new int(2))));
  EXPECT_TRUE(a(boost::shared_ptr<int>(new int(3))));
  // Fatal on mismatch, because the loop would index past a shorter vector.
  ASSERT_EQ(4u, vec.size());
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(i, *vec[i]);
}

} // namespace
