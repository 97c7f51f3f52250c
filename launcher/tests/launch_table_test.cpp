// Tests of the reader of Data.txt: a table of files and what each gives.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "launcher/launch_table.h"
#include "platform/dialog_platform.h"

namespace {

// Feeds byte strings as Data.txt to LaunchFileReader through FakePlatform and checks what comes
// back. A table of fixtures covers the contents of files, with readLaunchFile turning a thrown
// DialogFailure into a value that can be compared. Single tests then pin the path, the number of
// lines asked for, the count of reads and end tests, and the failures on opening. The last group
// passes tables made by the reader on to entryLines, so the line numbers it reports are tested
// against real line splitting. The fake reads in blocks of 7 bytes, which makes lines straddle
// blocks.
struct Entry {
  std::u16string name;
  std::u16string command;
  bool operator==(const Entry&) const = default;
};

// One file and its outcome. When a failure is expected, the entries stay empty and are not
// compared.
struct Fixture {
  const char* label;
  // A std::string rather than a char pointer, because the UTF-16 rows contain zero bytes.
  std::string bytes;
  std::vector<Entry> entries;               // expected when the read succeeds
  std::optional<FailureKind> failure = {};  // expected otherwise
};

// The counterpart of numberedPairs: numbering starts at 0, so 100 pairs end with name99 and cmd99.
std::vector<Entry> numberedEntries(int pairs) {
  std::vector<Entry> entries;
  for (int k = 0; k < pairs; ++k) {
    std::u16string n;
    // The digits are ASCII, so widening each char gives the same character in UTF-16.
    for (char c : std::to_string(k)) n.push_back(static_cast<char16_t>(c));
    entries.push_back({u"name" + n, u"cmd" + n});
  }
  return entries;
}

std::vector<Fixture> fixtures() {
  return {
      {"empty file", "", {}},
      {"two lines", "Notepad\r\nnotepad.exe\r\n", {{u"Notepad", u"notepad.exe"}}},
      {"last line without line end", "Notepad\r\nnotepad.exe", {{u"Notepad", u"notepad.exe"}}},
      {"three lines", "a\r\nb\r\nc\r\n", {}, FailureKind::ReadPastEndOfFile},
      {"three lines, last without line end", "a\r\nb\r\nc", {}, FailureKind::ReadPastEndOfFile},
      {"trailing blank line", "a\r\nb\r\n\r\n", {}, FailureKind::ReadPastEndOfFile},
      {"CR only", "a\rb\rc\rd\r", {{u"a", u"b"}, {u"c", u"d"}}},
      {"mixed CR and CR LF", "a\rb\r\nc\r\nd", {{u"a", u"b"}, {u"c", u"d"}}},
      {"LF only, as Notepad keeps it", "a\nb\nc\nd\n", {{u"a", u"b"}, {u"c", u"d"}}},
      {"LF only, three lines", "a\nb\nc\n", {}, FailureKind::ReadPastEndOfFile},
      {"LF only, blank line at the end", "a\nb\n\n", {}, FailureKind::ReadPastEndOfFile},
      {"LF inside a value is text", "a\nb\r\nc\n\r\n", {{u"a\nb", u"c\n"}}},
      {"LF only, a CR after line 200 is never read", numberedPairs(100, "\n") + "x\r\n",
       numberedEntries(100)},
      // The 200th line holds a CR: the file reads as before, its LFs text.
      {"LF only, a CR in line 200",
       numberedPairs(99, "\n") + "name99\ncmd\r99\n",
       {{decodeUtf8(numberedPairs(99, "\n") + "name99\ncmd"), u"99\n"}}},
      {"empty name and empty command", "\r\n\r\n", {{u"", u""}}},
      {"CR CR is an empty line", "a\r\r\n", {{u"a", u""}}},
      {"UTF-8 byte-order mark is not text", "\xEF\xBB\xBFname\r\ncmd\r\n", {{u"name", u"cmd"}}},
      {"UTF-16 with CR LF", std::string("\xFF\xFEn\0\r\0\n\0c\0\r\0\n\0", 14), {{u"n", u"c"}}},
      {"UTF-16 big-endian, three lines",
       std::string("\xFE\xFF\0a\0\r\0b\0\r\0c", 12),
       {},
       FailureKind::ReadPastEndOfFile},
      {"spaces, quotes and Japanese text kept",
       "  メモ帳 \"テスト\"  \r\n\"C:\\Program Files\\App\\app.exe\" /x \"引数 あり\" \r\n",
       {{u"  メモ帳 \"テスト\"  ", u"\"C:\\Program Files\\App\\app.exe\" /x \"引数 あり\" "}}},
      {"100 pairs exactly", numberedPairs(100), numberedEntries(100)},
      {"line 201 is never read", numberedPairs(100) + "extra name only\r\n", numberedEntries(100)},
      {"201st line without line end", numberedPairs(100) + "x", numberedEntries(100)},
      {"far more than 100 pairs", numberedPairs(150), numberedEntries(100)},
      {"99 pairs and a half", numberedPairs(99) + "lonely\r\n", {}, FailureKind::ReadPastEndOfFile},
  };
}

// ctest and gtest name a row by its label, not by its bytes.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.label; }

class LaunchFileReaderTest : public testing::TestWithParam<Fixture> {};

TEST_P(LaunchFileReaderTest, ReadsEntriesOrFails) {
  const Fixture& fixture = GetParam();
  FakePlatform platform;
  platform.setDataFile(fixture.bytes);
  // Binds table, count and failure, in the order ReaderOutcome declares them.
  const auto [table, count, failure] = readLaunchFile(platform);

  EXPECT_EQ(platform.openFiles, 0) << "the file must be closed on every path";
  // Covers both directions: a failure not expected, and a success where a failure was due. It
  // stops the test, as the entries would mean nothing.
  ASSERT_EQ(failure, fixture.failure);
  // A failed read may leave slots filled, for "a\r\nb\r\nc" the pair and the lone name c, so the
  // slot checks below hold only for success.
  if (failure) return;
  // Checked after the return above because a failed read never reaches closeFile; there the
  // input's destructor closes the file.
  EXPECT_EQ(platform.closeFileCalls, 1) << "a file read to its end is closed with closeFile";

  std::vector<Entry> read;
  for (std::size_t i = 0; i < count; ++i) read.push_back({table.names[i], table.commands[i]});
  EXPECT_EQ(read, fixture.entries);
  // The reader must not touch slots past the count; entries and unused slots are otherwise hard to
  // tell apart, since an entry may itself be two empty lines.
  for (std::size_t i = count; i < kLaunchTableCapacity; ++i) {
    EXPECT_TRUE(table.names[i].empty() && table.commands[i].empty()) << "slot " << i;
  }
}

// GoogleTest wants parameter names of plain letters, digits and underscores, so "two lines"
// becomes two_lines. Names must also be unique: two labels that differ only in punctuation would
// clash.
std::string fixtureName(const testing::TestParamInfo<Fixture>& info) {
  std::string name;
  for (const char* c = info.param.label; *c; ++c) name += std::isalnum(*c) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LaunchFileReaderTest, testing::ValuesIn(fixtures()),
                         fixtureName);

TEST(LaunchFileReader, OpensDataTxtJoinedOntoTheProgramFolder) {
  // A drive root already ends in a backslash, and the reader still adds its own, giving two in a
  // row. The test pins this plain joining.
  for (const std::u16string folder : {u"C:\\Joke Apps\\ペロ", u"D:\\"}) {
    FakePlatform platform;
    platform.folder = folder;
    // An empty file is enough: the reader opens it, finds the end and returns.
    platform.files[folder + u"\\Data.txt"] = "";
    LaunchTable table;
    LaunchFileReader(platform, table);
    ASSERT_EQ(platform.callsNamed("openTextInput").size(), 1u);
    EXPECT_EQ(platform.callsNamed("openTextInput")[0].text, folder + u"\\Data.txt");
  }
}

TEST(LaunchFileReader, TellsTheEncodingFromTheLinesItReads) {
  FakePlatform platform;
  platform.setDataFile("");
  LaunchTable table;
  LaunchFileReader(platform, table);
  EXPECT_EQ(platform.linesToRead, 2 * kLaunchTableCapacity);
}

TEST(LaunchFileReader, StopsAtCapacityWithoutTestingForTheEndAgain) {
  FakePlatform platform;
  platform.setDataFile(numberedPairs(101));
  LaunchTable table;
  EXPECT_EQ(LaunchFileReader(platform, table), kLaunchTableCapacity);
  // One test before each of the 100 names; the loop breaks on the full table before it can test a
  // 101st time.
  EXPECT_EQ(platform.endOfFileTests, 100);
  EXPECT_EQ(platform.readLineCalls, 200);
}

TEST(LaunchFileReader, TestsForTheEndOnlyBeforeANameLine) {
  FakePlatform platform;
  platform.setDataFile("a\r\nb\r\nc\r\nd\r\n");
  LaunchTable table;
  EXPECT_EQ(LaunchFileReader(platform, table), 2u);
  // Before a, before c, and once more after d, where the end is found. No test falls between a
  // name and its command, which is why a missing command surfaces as a failed read.
  EXPECT_EQ(platform.endOfFileTests, 3);
  EXPECT_EQ(platform.readLineCalls, 4);
}

TEST(LaunchFileReader, OpenFailuresPassOutUnchanged) {
  for (FailureKind kind : {FailureKind::FileNotFound, FailureKind::FileAccessRefused}) {
    FakePlatform platform;
    // The fake throws this kind from openTextInput, before there is any file to read or close.
    platform.openFailures[platform.dataFilePath()] = kind;
    LaunchTable table;
    try {
      LaunchFileReader(platform, table);
      ADD_FAILURE() << "no failure raised";
    } catch (const DialogFailure& e) {
      EXPECT_EQ(e.kind(), kind);
      // The text is the fake's own, so finding it intact shows the reader neither replaced nor
      // wrapped the exception.
      EXPECT_EQ(e.message(), u"cannot open " + platform.dataFilePath());
    }
  }
}

TEST(LaunchFileReader, MissingFileIsFileNotFound) {
  // Unlike the test above, no failure is planted: the fake finds no such path among its files.
  FakePlatform platform;  // no Data.txt at all
  LaunchTable table;
  try {
    LaunchFileReader(platform, table);
    ADD_FAILURE() << "no failure raised";
  } catch (const DialogFailure& e) {
    EXPECT_EQ(e.kind(), FailureKind::FileNotFound);
  }
}

// What entryLines tells 終了 of a row, from the lines the reader read: as
// Notepad numbers them, which ends a line at an LF kept as text too. The
// pairs go a line off only where a run of empty lines ends on a name line,
// which then takes the next name for its command line.
TEST(EntryLines, SaysWhatTheReaderSawOfARowsLines) {
  struct Case {
    const char* label;
    std::string bytes;
    // Counted from 0, while the line numbers in the expected values count from 1.
    std::size_t row;
    EntryLines expected;  // nameLine, loneLineFeed, shiftedFrom, emptyAtEndFrom, To
  };
  const std::vector<Case> cases = {
      {"a plain row", "a\r\nb\r\nc\r\nd\r\n", 1, {3, false, 0, 0, 0}},
      // One empty separator: the rows after it are a line off.
      {"the empty name after a separator",
       "メモ帳\r\nnotepad.exe\r\n\r\nコマンド\r\ncmd.exe\r\n\r\nエクスプローラー\r\nexplorer.exe\r\n",
       1, {3, false, 3, 0, 0}},
      {"the empty command after a separator",
       "メモ帳\r\nnotepad.exe\r\n\r\nコマンド\r\ncmd.exe\r\n\r\nエクスプローラー\r\nexplorer.exe\r\n",
       2, {5, false, 3, 0, 0}},
      {"the first row, before the separator",
       "メモ帳\r\nnotepad.exe\r\n\r\nコマンド\r\ncmd.exe\r\n\r\n", 0, {1, false, 0, 0, 0}},
      {"a separator of blanks", "a\r\nb\r\n \u3000\t\r\nc\r\nd\r\ne\r\n", 2,
       {5, false, 3, 0, 0}},
      {"three empty lines: an empty row, then a line off", "a\r\nb\r\n\r\n\r\n\r\nc\r\nd\r\ne\r\n",
       3, {7, false, 3, 0, 0}},
      // An empty command line, then a separator: the separator shifted them.
      {"a separator after an empty command", "a\r\n\r\n\r\nb\r\nc\r\nd\r\n", 2,
       {5, false, 3, 0, 0}},
      // Empty lines that shift nothing.
      {"an empty command line, its own row", "a\r\n\r\nc\r\nd\r\n", 0, {1, false, 0, 0, 0}},
      {"an empty command line", "準備中\r\n\r\nメモ帳\r\nnotepad2.exe\r\n", 1, {3, false, 0, 0, 0}},
      {"a command line of blanks", "a\r\n \t\u3000\r\nb\r\nc\r\n", 1, {3, false, 0, 0, 0}},
      {"two empty lines between pairs", "a\r\nb\r\n\r\n\r\nc\r\nd\r\n", 2, {5, false, 0, 0, 0}},
      {"the row they make", "a\r\nb\r\n\r\n\r\nc\r\nd\r\n", 1, {3, false, 0, 0, 0}},
      // Empty lines at the end, an even number of them.
      {"two empty lines at the end", "a\r\nb\r\n\r\n\r\n", 1, {3, false, 0, 3, 4}},
      {"four, the first of their rows", "a\r\nb\r\n\r\n\r\n\r\n\r\n", 1, {3, false, 0, 3, 6}},
      {"four, the second", "a\r\nb\r\n\r\n\r\n\r\n\r\n", 2, {5, false, 0, 3, 6}},
      {"blank-only lines at the end", "a\r\nb\r\n \r\n\u3000", 1, {3, false, 0, 3, 4}},
      {"the run starts at a command line", "a\r\n\r\n\r\n\r\n", 1, {3, false, 0, 2, 4}},
      {"its row is no row of the run", "a\r\n\r\n\r\n\r\n", 0, {1, false, 0, 0, 0}},
      {"a separator, then two at the end", "a\r\nb\r\n\r\nc\r\nd\r\ne\r\n\r\n\r\n", 3,
       {7, false, 3, 7, 8}},
      {"a file of empty lines", "\r\n\r\n", 0, {1, false, 0, 1, 2}},
      // Lone LFs, kept as text in a file with CRs.
      {"LFs in the name", "レック1\nrec64.exe one\nレック2\r\nrec64.exe two\r\n", 0,
       {1, true, 0, 0, 0}},
      {"the last line alone in LF", "A\r\nnotepad.exe\n", 0, {1, true, 0, 0, 0}},
      {"the row after LFs, numbered as Notepad shows it",
       "a\nb\r\nc\r\n\r\nd\r\ne\r\nf\r\n", 2, {6, false, 4, 0, 0}},
      {"an LF line end in a file read at LF", "a\nb\nc\nd\n", 1, {3, false, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, as all of them share one test body.
    SCOPED_TRACE(c.label);
    FakePlatform platform;
    platform.setDataFile(c.bytes);
    const auto [table, count, failure] = readLaunchFile(platform);
    ASSERT_FALSE(failure);
    // entryLines wants a row that was read; past the count it would describe empty slots as if
    // they were lines.
    ASSERT_LT(c.row, count);
    EXPECT_EQ(entryLines(table, count, c.row), c.expected);
  }
}

// A full table may stop before the file's end: its last rows are not said
// to be empty lines at the end.
TEST(EntryLines, AFullTableHasNoEmptyLinesAtTheEnd) {
  FakePlatform platform;
  platform.setDataFile(numberedPairs(99) + "\r\n\r\nname100\r\ncmd100\r\n");
  const auto [table, count, failure] = readLaunchFile(platform);
  ASSERT_EQ(count, kLaunchTableCapacity);
  const EntryLines lines = entryLines(table, count, 99);
  // 0 stands for no such run. entryLines looks for one only when the count is below capacity.
  EXPECT_EQ(lines.emptyAtEndFrom, 0u);
  // Two empty lines, an empty row: nothing shifted.
  EXPECT_EQ(lines.shiftedFrom, 0u);
}

}  // namespace
