#include "platform/text_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct HeadCase {
  std::u16string text;
  std::size_t limit;
  std::u16string head;
};

TEST(TextHead, KeepsWhatFitsAndCutsTheRestWithoutSplittingASurrogatePair) {
  const std::u16string clef = u"\U0001D11E";  // one character, two units
  const std::vector<HeadCase> cases = {
      {u"", 0, u""},
      {u"abc", 5, u"abc"},
      // Exactly at the limit: nothing to cut, so no "…".
      {u"abcde", 5, u"abcde"},
      {u"abcdef", 5, u"abcde…"},
      {u"コマンドライン", 3, u"コマン…"},
      {u"a", 0, u"…"},
      // A pair whose second half would be the first unit cut goes whole.
      {u"abcd" + clef + u"x", 5, u"abcd…"},
      {clef + u"x", 1, u"…"},
      // A pair that ends at the limit, or starts right after it, is kept
      // or left out whole.
      {u"abc" + clef + u"x", 5, u"abc" + clef + u"…"},
      {u"abcde" + clef, 5, u"abcde…"},
      {u"abcd" + clef, 6, u"abcd" + clef},
  };
  for (const HeadCase& c : cases) {
    EXPECT_EQ(textHead(c.text, c.limit), c.head)
        << "limit " << c.limit << ", text of " << c.text.size() << " units";
  }
}

}  // namespace
