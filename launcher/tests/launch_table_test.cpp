// Tests of the reader of Data.txt: a table of files and what each gives.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "launcher/launch_table.h"

namespace {

struct Entry {
  std::u16string name;
  std::u16string command;
  bool operator==(const Entry&) const = default;
};

struct Fixture {
  const char* label;
  std::string bytes;
  std::vector<Entry> entries;               // expected when the read succeeds
  std::optional<FailureKind> failure = {};  // expected otherwise
};

std::vector<Entry> numberedEntries(int pairs) {
  std::vector<Entry> entries;
  for (int k = 0; k < pairs; ++k) {
    std::u16string n;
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
  const auto [table, count, failure] = readLaunchFile(platform);

  EXPECT_EQ(platform.openFiles, 0) << "the file must be closed on every path";
  ASSERT_EQ(failure, fixture.failure);
  if (failure) return;
  EXPECT_EQ(platform.closeFileCalls, 1) << "a file read to its end is closed with closeFile";

  std::vector<Entry> read;
  for (std::size_t i = 0; i < count; ++i) read.push_back({table.names[i], table.commands[i]});
  EXPECT_EQ(read, fixture.entries);
  for (std::size_t i = count; i < kLaunchTableCapacity; ++i) {
    EXPECT_TRUE(table.names[i].empty() && table.commands[i].empty()) << "slot " << i;
  }
}

std::string fixtureName(const testing::TestParamInfo<Fixture>& info) {
  std::string name;
  for (const char* c = info.param.label; *c; ++c) name += std::isalnum(*c) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LaunchFileReaderTest, testing::ValuesIn(fixtures()),
                         fixtureName);

TEST(LaunchFileReader, OpensDataTxtJoinedOntoTheProgramFolder) {
  for (const std::u16string folder : {u"C:\\Joke Apps\\ペロ", u"D:\\"}) {
    FakePlatform platform;
    platform.folder = folder;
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
  EXPECT_EQ(platform.endOfFileTests, 100);
  EXPECT_EQ(platform.readLineCalls, 200);
}

TEST(LaunchFileReader, TestsForTheEndOnlyBeforeANameLine) {
  FakePlatform platform;
  platform.setDataFile("a\r\nb\r\nc\r\nd\r\n");
  LaunchTable table;
  EXPECT_EQ(LaunchFileReader(platform, table), 2u);
  EXPECT_EQ(platform.endOfFileTests, 3);
  EXPECT_EQ(platform.readLineCalls, 4);
}

TEST(LaunchFileReader, OpenFailuresPassOutUnchanged) {
  for (FailureKind kind : {FailureKind::FileNotFound, FailureKind::FileAccessRefused}) {
    FakePlatform platform;
    platform.openFailures[platform.dataFilePath()] = kind;
    LaunchTable table;
    try {
      LaunchFileReader(platform, table);
      ADD_FAILURE() << "no failure raised";
    } catch (const DialogFailure& e) {
      EXPECT_EQ(e.kind(), kind);
      EXPECT_EQ(e.message(), u"cannot open " + platform.dataFilePath());
    }
  }
}

TEST(LaunchFileReader, MissingFileIsFileNotFound) {
  FakePlatform platform;  // no Data.txt at all
  LaunchTable table;
  try {
    LaunchFileReader(platform, table);
    ADD_FAILURE() << "no failure raised";
  } catch (const DialogFailure& e) {
    EXPECT_EQ(e.kind(), FailureKind::FileNotFound);
  }
}

}  // namespace
