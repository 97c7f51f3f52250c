// Tests of the failure boxes' layout: heads, tails, and lines of 40 columns.
#include "platform/message_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printable_text.h"

namespace {

struct HeadCase {
  std::u16string text;
  std::size_t limit;
  std::u16string head;
};

const std::u16string kClef = u"\U0001D11E";  // one character, two units

TEST(TextHead, KeepsWhatFitsAndCutsTheRestWithoutSplittingASurrogatePair) {
  const std::vector<HeadCase> cases = {
      {u"", 0, u""},
      {u"abc", 5, u"abc"},
      // Exactly at the limit: nothing to cut, so no "…".
      {u"abcde", 5, u"abcde"},
      {u"abcdef", 5, u"abcde…"},
      {u"コマンドライン", 3, u"コマン…"},
      {u"a", 0, u"…"},
      // A pair whose second half would be the first unit cut goes whole.
      {u"abcd" + kClef + u"x", 5, u"abcd…"},
      {kClef + u"x", 1, u"…"},
      // A pair that ends at the limit, or starts right after it, is kept
      // or left out whole.
      {u"abc" + kClef + u"x", 5, u"abc" + kClef + u"…"},
      {u"abcde" + kClef, 5, u"abcde…"},
      {u"abcd" + kClef, 6, u"abcd" + kClef},
  };
  for (const HeadCase& c : cases) {
    EXPECT_EQ(textHead(c.text, c.limit), c.head)
        << "limit " << c.limit << ", text of " << c.text.size() << " units";
  }
}

struct TailCase {
  std::u16string text;
  std::size_t columns;
  std::u16string tail;
};

TEST(TextTail, KeepsWhatFitsAndCutsTheStartWithoutSplittingASurrogatePair) {
  const std::vector<TailCase> cases = {
      {u"", 0, u""},
      {u"abcde", 5, u"abcde"},
      // The "…" takes two columns.
      {u"abcdef", 5, u"…def"},
      {u"C:\\長い フォルダー\\記録.exe", 12, u"…\\記録.exe"},
      {u"フォルダー", 10, u"フォルダー"},
      {u"フォルダー", 9, u"…ルダー"},
      {u"xyz" + kClef + u"abc", 7, u"…" + kClef + u"abc"},
      {u"xyz" + kClef + u"abc", 6, u"…abc"},
  };
  for (const TailCase& c : cases) {
    EXPECT_EQ(textTail(c.text, c.columns), c.tail)
        << c.columns << " columns, text of " << c.text.size() << " units";
  }
}

// A word's tail keeps whole parts of a path, each with its separator.
TEST(WordsTail, KeepsTheLastWholePartsThatFit) {
  const std::vector<TailCase> cases = {
      {u"notepad.exe", 11, u"notepad.exe"},
      {u"C:\\Program Files\\App\\app.exe", 30, u"C:\\Program Files\\App\\app.exe"},
      {u"C:\\Program Files\\App\\app.exe", 20, u"…\\App\\app.exe"},
      {u"C:\\Program Files\\App\\app.exe", 13, u"…\\app.exe"},
      {u"https://example.jp/a/b", 8, u"…/a/b"},
      {u"C:\\長い フォルダー\\記録.exe", 12, u"…\\記録.exe"},
      // Not even the last part fits: its tail, as textTail cuts it.
      {u"C:\\a\\とても長い名前.exe", 10, u"…名前.exe"},
      {u"abcdef", 5, u"…def"},
  };
  for (const TailCase& c : cases) {
    EXPECT_EQ(wordsTail(c.text, c.columns), c.tail)
        << c.columns << " columns, text of " << c.text.size() << " units";
  }
}

struct LinesCase {
  const char* what;
  std::u16string text;
  std::size_t columns;
  std::size_t taken;
  std::u16string lines;
};

// Columns of each line, as the test counts them: a character below U+1100
// or half-width takes one, a tab eight, any other two.
std::vector<std::size_t> lineColumns(const std::u16string& lines, std::size_t taken) {
  std::vector<std::size_t> widths{taken};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const char16_t c = lines[i];
    if (c == u'\r' || c == u'\n') {
      widths.push_back(0);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      continue;  // counted with its high half
    } else {
      const bool half = c < 0x1100 || (c >= 0xFF61 && c <= 0xFFDC);
      widths.back() += c == u'\t' ? 8 : half ? 1 : 2;
    }
  }
  return widths;
}

TEST(BrokenIntoLines, NoLineIsWiderThanTheWidthAndNothingOfTheTextIsLost) {
  const std::vector<LinesCase> cases = {
      {"short", u"notepad.exe", 40, 0, u"notepad.exe"},
      {"exactly the width", u"abcd", 4, 0, u"abcd"},
      {"no blank: cut at the width", u"abcdefghij", 4, 0, u"abcd\refgh\rij"},
      {"after the last blank", u"ab cd ef", 5, 0, u"ab \rcd ef"},
      {"after a backslash", u"C:\\Users\\taro\\Data.txt", 12, 0, u"C:\\Users\\\rtaro\\\rData.txt"},
      {"after a slash", u"https://example.jp/a/bcdefg", 20, 0, u"https://example.jp/\ra/bcdefg"},
      {"a word that fits a line goes to the next whole", u"ab\\cdefgh", 6, 0, u"ab\\\rcdefgh"},
      {"a word longer than a line fills the line first", u"a\\bcdefgh", 6, 0, u"a\\bcde\rfgh"},
      // Each cut starts afresh: the blank or separator before the word is
      // not a place to break again.
      {"a word longer than two lines fills each in turn", u"a\\bcdefghijklm", 6, 0,
       u"a\\bcde\rfghijk\rlm"},
      {"a file name longer than two lines, after its folder",
       u"C:\\メモ\\" + std::u16string(66, u'x'), 40, 16,
       u"C:\\メモ\\" + std::u16string(16, u'x') + u"\r" + std::u16string(40, u'x') + u"\r" +
           std::u16string(10, u'x')},
      {"full-width takes two", u"あいうえお", 4, 0, u"あい\rうえ\rお"},
      {"half-width katakana takes one", u"ｶﾀｶﾅｶﾀ", 4, 0, u"ｶﾀｶﾅ\rｶﾀ"},
      {"a full-width space is a blank", u"記録.exe\u3000引数です", 12, 0,
       u"記録.exe\u3000\r引数です"},
      {"a tab takes eight", u"a\tb", 9, 0, u"a\t\rb"},
      {"a surrogate pair stays whole", u"a" + kClef + u"b", 2, 0, u"a\r" + kClef + u"\rb"},
      {"the label's columns count on the first line", u"abcdef", 4, 2, u"ab\rcdef"},
      {"a label as wide as the line", u"abc", 4, 4, u"\rabc"},
      {"the text's own line ends start a line", u"ab\rcdefg\nhijkl", 4, 0, u"ab\rcdef\rg\nhijk\rl"},
      {"the head of a long line, with its …", u"abcdefg…", 4, 0, u"abcd\refg\r…"},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string lines = brokenIntoLines(c.text, c.columns, c.taken);
    EXPECT_EQ(printable(lines), printable(c.lines));
    for (const std::size_t width : lineColumns(lines, c.taken))
      EXPECT_LE(width, std::max(c.columns, c.taken)) << printable(lines);
    std::u16string joined = lines;
    std::u16string original = c.text;
    std::erase(joined, u'\r');
    std::erase(original, u'\r');
    EXPECT_EQ(printable(joined), printable(original));
  }
}

TEST(QuotedLines, AQuoteOf300CharactersWithoutABlankComesInLinesOf40Columns) {
  const std::u16string label = u"コマンドライン: ";  // 16 columns
  const std::u16string quote = quotedLines(label, std::u16string(300, u'x'));
  std::u16string expected = label + std::u16string(24, u'x');
  for (std::size_t done = 24; done < 300; done += 40) {
    expected += u'\r';
    expected.append(std::min<std::size_t>(40, 300 - done), u'x');
  }
  EXPECT_EQ(printable(quote), printable(expected));
  EXPECT_EQ(kMessageLineColumns, 40u);
  EXPECT_EQ(quotedLines(label, u"notepad.exe"), label + u"notepad.exe");
}

}  // namespace
