// Tests of reading Data.txt from real files under Wine: encodings, line ends,
// failures and their boxes.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tests/utf16_file.h"
#include "platform/message_layout.h"
#include "platform/unique_handle.h"
#include "test_support.h"

namespace {

// cp932 bytes of the texts the tests of code page 932 need.
const std::string kMemoChou = "\x83\x81\x83\x82\x92\xA0";  // メモ帳
const std::string kMe = "\x83\x81";                        // メ
// 表 and ソ end in 0x5C, the backslash byte; ｶﾀ are single bytes.
const std::string kHyoujiSofutoKata = "\x95\x5C\x8E\xA6 \x83\x5C\x83\x74\x83\x67 \xB6\xC0";
const std::string kUtf8Bom = "\xEF\xBB\xBF";
// メモ帳 as a file holds it on every Windows.
const std::string kMemoChouUtf8 = kUtf8Bom + "メモ帳";

constexpr std::size_t kBlock = 64 * 1024;  // the reader's block

class TextInputTest : public testing::Test {
 protected:
  // Every line until atEndOfFile, then closed.
  std::vector<std::u16string> readAll(const std::u16string& path) {
    const std::unique_ptr<TextInput> file = platform.openTextInput(path);
    std::vector<std::u16string> lines;
    while (!platform.atEndOfFile(*file)) {
      // Asking again must not move the reader.
      EXPECT_FALSE(platform.atEndOfFile(*file));
      lines.push_back(platform.readLine(*file));
    }
    platform.closeFile(*file);
    return lines;
  }

  ScratchFolder folder;
  TestPlatform platform;
  const std::u16string dataFile = folder / u"Data.txt";
};

TEST_F(TextInputTest, MissingFileOrFolderIsFileNotFound) {
  for (const std::u16string& path : {folder / u"Data.txt", folder / u"ない フォルダー\\Data.txt"}) {
    EXPECT_TRUE(
        failsNaming([&] { platform.openTextInput(path); }, FailureKind::FileNotFound, path));
  }
}

// Explorer, hiding extensions, makes a new text document "Data.txt" into
// Data.txt.txt: the message says how to mend it only when that file is there.
TEST_F(TextInputTest, MissingFileBesideItsNameWithTxtTwiceSaysHowToRenameIt) {
  const std::u16string hint =
      u"\r\r同じフォルダーに Data.txt.txt があります。\r名前を Data.txt に変えてください。"
      u"\rエクスプローラーでは、次の項目をオンにすると\r拡張子も見えます。"
      u"\rWindows 11: 表示→表示→ファイル名拡張子\rWindows 10: 表示→ファイル名拡張子";
  const auto missingMessage = [&] {
    try {
      platform.openTextInput(dataFile);
    } catch (const DialogFailure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::FileNotFound);
      return failure.message();
    }
    ADD_FAILURE() << "no failure raised";
    return std::u16string();
  };
  const std::u16string plain = u"ファイルが見つかりません。\r\r" + quotedLines(u"", dataFile);
  // Where it goes, and the likeliest cause for a first start.
  const std::u16string putItThere =
      u"\r\rペロンタ.exe と同じフォルダーに、\rData.txt を置いてください。"
      u"\rzip から直接開いたときは、\r先に展開してください。";
  EXPECT_EQ(utf8(missingMessage()), utf8(plain + putItThere));
  makeFolder(folder / u"Data.txt.txt");
  EXPECT_EQ(utf8(missingMessage()), utf8(plain + putItThere)) << "a folder is no text document";
  ASSERT_TRUE(::RemoveDirectoryW(wide(folder / u"Data.txt.txt")));
  writeBytes(folder / u"Data.txt.txt", "a\r\nb\r\n");
  EXPECT_EQ(utf8(missingMessage()), utf8(plain + hint));
}

TEST_F(TextInputTest, FolderNamedLikeTheFileIsAccessRefused) {
  makeFolder(dataFile);
  EXPECT_TRUE(failsNaming([&] { platform.openTextInput(dataFile); }, FailureKind::FileAccessRefused,
                          dataFile));
}

// A box as wide as its longest line: the path comes in lines of 40 columns,
// as every other box quotes it; its headline in two lines, so that no box
// breaks a word of it.
TEST_F(TextInputTest, FolderNamedLikeTheFileInADeepFolderIsQuotedInLinesOf40Columns) {
  const std::u16string deep = folder / u"とても長い名前のフォルダー_0123456789_0123456789";
  makeFolder(deep);
  const std::u16string path = deep + u"\\Data.txt";
  makeFolder(path);
  const std::u16string quote = quotedLines(u"", path);
  ASSERT_NE(quote, path) << "too short to need a second line";
  try {
    platform.openTextInput(path);
    ADD_FAILURE() << "a folder opened as a file";
  } catch (const DialogFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::FileAccessRefused);
    EXPECT_EQ(utf8(failure.message()),
              utf8(u"ファイルを読み込めません。\r同じ名前のフォルダーがあります。\r\r" + quote +
                   u"\r\rこのフォルダーの名前を変えて、\rData.txt という名前のテキスト ファイルを"
                   u"\r置いてください。"));
  }
}

// A sync client, or an editor that saves by renaming, holds the file open
// to delete it too: the reader, which only reads, shares that.
TEST_F(TextInputTest, FileHeldOpenToBeDeletedOrRenamedIsRead) {
  writeBytes(dataFile, kMemoChouUtf8 + "\r\nnotepad.exe\r\n");
  const UniqueFile holder(::CreateFileW(wide(dataFile), GENERIC_READ | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  const std::unique_ptr<TextInput> file = platform.openTextInput(dataFile);
  EXPECT_EQ(utf8(platform.readLine(*file)), utf8(u"メモ帳"));
}

TEST_F(TextInputTest, FileHeldOpenWithoutSharingIsAccessRefused) {
  writeBytes(dataFile, kMemoChouUtf8 + "\r\nnotepad.exe\r\n");
  const UniqueFile holder(::CreateFileW(wide(dataFile), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  EXPECT_TRUE(failsNaming([&] { platform.openTextInput(dataFile); }, FailureKind::FileAccessRefused,
                          dataFile));
}

// A Data.txt in folders deeper than MAX_PATH; the path of those folders.
std::u16string deepDataFile(const ScratchFolder& folder) {
  std::u16string deep = folder / u"";
  while (deep.size() < MAX_PATH) {
    deep += u"深い フォルダー 0123456789\\";
    makeFolder(deep.substr(0, deep.size() - 1));
  }
  writeBytes(deep + u"Data.txt", kMemoChouUtf8 + "\r\nnotepad.exe\r\n");
  return deep;
}

// Deeper than MAX_PATH, where Windows opens a file only in its "\\?\" form.
// Wine opens it in any form: extended_length_path_test.cpp checks the form.
TEST_F(TextInputTest, PathLongerThanMaxPathOpensAndFailuresNameItAsGiven) {
  const std::u16string deep = deepDataFile(folder);

  const std::vector<std::u16string> expected = {u"メモ帳", u"notepad.exe"};
  EXPECT_EQ(readAll(deep + u"Data.txt"), expected);
  // A drive root's folder ends in a backslash, so the joined path doubles it.
  EXPECT_EQ(readAll(deep + u"\\Data.txt"), expected);

  const std::u16string missing = deep + u"Missing.txt";
  EXPECT_TRUE(
      failsNaming([&] { platform.openTextInput(missing); }, FailureKind::FileNotFound, missing));
}

// So on Windows the test above shows the conversion at work: this program,
// like the exe, declares no long-path awareness.
TEST_F(TextInputTest, WindowsRefusesThePlainFormOfAPathPastMaxPath) {
  if (runningUnderWine()) GTEST_SKIP() << "Wine opens a path of any length in its plain form";
  const std::u16string path = deepDataFile(folder) + u"Data.txt";
  const UniqueFile file(::CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(file) << "the plain form of " << path.size() << " characters opened";
}

struct LinesCase {
  const char* name;
  std::string bytes;
  std::vector<std::u16string> lines;
};

// The line ends of ANSI text; where the code page is 932, its double-byte
// characters too (kMemoChou is the sample there).
TEST_F(TextInputTest, LinesEndAtCarriageReturnAndAreDecodedFromCp932) {
  const std::optional<AnsiSample> ansi = ansiSample();
  if (!ansi) GTEST_SKIP() << "no ANSI text here for code page " << ::GetACP();
  const std::u16string xs(kBlock - 1, u'x');
  std::vector<LinesCase> cases = {
      {"empty file", "", {}},
      {"CR LF", ansi->bytes + "\r\nnotepad.exe\r\n", {ansi->text, u"notepad.exe"}},
      {"CR alone", "a\rb\r", {u"a", u"b"}},
      {"lone LF is text", "a\nb\r\n", {u"a\nb"}},
      {"LF alone when no line holds a CR",
       ansi->bytes + "\nnotepad.exe\n",
       {ansi->text, u"notepad.exe"}},
      {"LF LF is an empty line", "a\n\nb", {u"a", u"", u"b"}},
      {"LF astride the block end", std::string(kBlock - 1, 'x') + "\nnext", {xs, u"next"}},
      {"a CR in a later block makes LFs text",
       "a\n" + std::string(kBlock, 'x') + "\rb",
       {u"a\n" + xs + u"x", u"b"}},
      {"LF after a CR LF is text", "a\r\n\nb", {u"a", u"\nb"}},
      {"CR CR LF", "a\r\r\nb", {u"a", u"", u"b"}},
      {"last line without end", "a\r\nb", {u"a", u"b"}},
      {"empty lines", "\r\n\r\na\r\n\r\n", {u"", u"", u"a", u""}},
      {"ANSI text",
       ansi->bytes + "\r\n\"C:\\" + ansi->bytes + ".exe\" /a\r\n",
       {ansi->text, u"\"C:\\" + ansi->text + u".exe\" /a"}},
      {"NUL byte", std::string("a\0b\r\n", 5), {std::u16string(u"a\0b", 3)}},
      {"cp932 after a UTF-8 BOM is ill-formed UTF-8",
       kUtf8Bom + kMemoChou + "\r\nx",
       {std::u16string(6, u'\uFFFD'), u"x"}},
      // Offsets 65535 and 65536 are the last byte of the first block and the
      // first of the second.
      {"CR LF astride the block end", std::string(kBlock - 1, 'x') + "\r\nnext", {xs, u"next"}},
      {"CR ends the block, text follows", std::string(kBlock - 1, 'x') + "\rnext", {xs, u"next"}},
      {"CR begins the second block", std::string(kBlock, 'x') + "\r\n", {xs + u"x"}},
      {"second block holds one LF", std::string(kBlock - 1, 'x') + "\r\n", {xs}},
  };
  if (::GetACP() == 932) {
    cases.push_back({"cp932 text",
                     kHyoujiSofutoKata + "\r\n\"C:\\" + kMemoChou + ".exe\" /a\r\n",
                     {u"表示 ソフト ｶﾀ", u"\"C:\\メモ帳.exe\" /a"}});
    cases.push_back({"double-byte character astride the block end",
                     std::string(kBlock - 1, 'x') + kMe + "\r\n" + kMe,
                     {xs + u"メ", u"メ"}});
  }
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dataFile, c.bytes);
    EXPECT_EQ(readAll(dataFile), c.lines);
  }
}

// Every encoding Notepad saves in; what cp932 cannot hold comes through.
TEST_F(TextInputTest, ReadsEveryEncodingNotepadSaves) {
  const std::optional<AnsiSample> ansi = ansiSample();
  if (!ansi) GTEST_SKIP() << "no ANSI text here for code page " << ::GetACP();
  const std::u16string world = u"한국어 Ελληνικά 😀";
  const std::string worldUtf8 = "한국어 Ελληνικά 😀";
  const std::u16string lines = u"メモ帳\r\n\"C:\\メモ\\" + world + u".txt\"\r\n";
  const std::vector<std::u16string> expected = {u"メモ帳", u"\"C:\\メモ\\" + world + u".txt\""};
  const std::string utf8 = "メモ帳\r\n\"C:\\メモ\\" + worldUtf8 + ".txt\"\r\n";
  const std::vector<LinesCase> cases = {
      {"UTF-8 without a BOM", utf8, expected},
      {"UTF-8 with a BOM", kUtf8Bom + utf8, expected},
      {"UTF-16 LE", utf16le(lines), expected},
      {"UTF-16 BE", utf16be(lines), expected},
      {"ANSI", ansi->bytes + "\r\nnotepad.exe\r\n", {ansi->text, u"notepad.exe"}},
      // Units, not bytes, end UTF-16 lines: U+0A0D is the bytes CR LF.
      {"UTF-16 line ends are units", utf16le(u"\u0A0D\r\n\u0D0A"), {u"\u0A0D", u"\u0D0A"}},
      {"UTF-16 LF alone", utf16be(u"\u0A0D\n\u0D0A\n"), {u"\u0A0D", u"\u0D0A"}},
      {"UTF-8 LF alone", "メモ帳\nnotepad.exe", {u"メモ帳", u"notepad.exe"}},
      // A line of UTF-8 astride the reader's block end.
      {"UTF-8 across blocks",
       std::string(kBlock - 1, 'x') + worldUtf8 + "\r\n",
       {std::u16string(kBlock - 1, u'x') + world}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dataFile, c.bytes);
    EXPECT_EQ(readAll(dataFile), c.lines);
  }
}

// The lines after those a reader reads do not change how it reads them.
TEST_F(TextInputTest, OnlyTheLinesToReadTellUtf8FromAnsi) {
  writeBytes(dataFile, "メモ帳\r\nnotepad.exe\r\n" + kMemoChou);
  const std::unique_ptr<TextInput> file = platform.openTextInput(dataFile, 2);
  EXPECT_EQ(platform.readLine(*file), u"メモ帳");
  EXPECT_EQ(platform.readLine(*file), u"notepad.exe");
}

// The system's own conversion of the line's bytes in one go: what reading
// the line block by block has to match, whatever the code page makes of a
// cut-off or malformed character.
std::u16string convertedWhole(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int count = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), count, nullptr, 0);
  std::u16string text(static_cast<std::size_t>(length), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), count, reinterpret_cast<wchar_t*>(text.data()),
                        length);
  return text;
}

TEST_F(TextInputTest, LineReadBlockByBlockDecodesAsIfWhole) {
  const std::string xs(kBlock, 'x');
  std::string mes;  // 80 000 bytes of which every one can lead
  for (int i = 0; i < 40'000; ++i) mes += kMe;
  const std::string lead = "\x83";
  struct WholeCase {
    const char* name;
    std::string line;  // the first line; "\r\nnext" follows unless it is the last
    bool last;
  };
  const std::vector<WholeCase> cases = {
      {"lead byte ends the block and the file", xs.substr(1) + lead, true},
      {"lead byte ends the block, the line ends after its trail", xs.substr(1) + kMe, false},
      {"lead byte ends the block, an LF follows", xs.substr(1) + lead + "\nx", false},
      {"lead byte ends the block, a NUL follows", xs.substr(1) + lead + std::string(1, '\0'),
       false},
      {"lead byte right before the CR", xs.substr(2) + lead, false},
      {"a trail that could lead ends the block", xs.substr(2) + kMe + kMe, false},
      {"lead-capable bytes only, one cut at each block end", "x" + mes, false},
      {"lead-capable bytes only, paired at each block end", mes, false},
      {"three blocks of double-byte text and one lead byte", "x" + mes + mes + lead, true},
  };
  for (const WholeCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dataFile, c.last ? c.line : c.line + "\r\nnext");
    std::vector<std::u16string> expected = {convertedWhole(c.line)};
    if (!c.last) expected.push_back(u"next");
    const std::vector<std::u16string> lines = readAll(dataFile);
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_TRUE(lines == expected);  // not printed: lines of 64 KiB and more
  }
}

TEST_F(TextInputTest, ReadingPastTheEndIsReadPastEndOfFileNamingThePath) {
  const std::vector<LinesCase> cases = {
      {"empty file", "", {}},
      {"ended line", "a\r\n", {u"a"}},
      {"unended line", "a\r\nb", {u"a", u"b"}},
      {"CR alone", "a\r", {u"a"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dataFile, c.bytes);
    const std::unique_ptr<TextInput> file = platform.openTextInput(dataFile);
    for (const std::u16string& line : c.lines) EXPECT_EQ(platform.readLine(*file), line);
    EXPECT_TRUE(platform.atEndOfFile(*file));
    EXPECT_TRUE(
        failsNaming([&] { platform.readLine(*file); }, FailureKind::ReadPastEndOfFile, dataFile));
  }
}

// What follows the path when the file ends after a name: the line the
// reader counts and what to write, or, for the likeliest slips, what a user
// sees in Notepad: an empty line between entries (the pairs after it are a
// line off), empty lines at the end, line ends of two kinds (where the
// reader's count of lines is not Notepad's, and the file was not cut short).
TEST_F(TextInputTest, EndingAfterANameSaysWhereAndWhyAsNotepadShowsTheFile) {
  const std::u16string ended = u"ファイルが途中で終わっています。";
  const std::u16string missing =
      u"の名前の次に、コマンドラインの行がありません。\r"
      u"名前の行とコマンドラインの行を、2 行で 1 組にして書いてください。";
  const std::u16string mixedHeadline = u"改行の形式が混ざっています。";
  const auto mixed = [](const char16_t* line) {
    return u"LF だけの改行は、行の区切りになりません。\r最初の 1 つは、" +
           std::u16string(line) +
           u" 行目の終わりにあります。\r改行の形式をそろえてください。"
           u"\r方法は「お読みください.txt」にあります。";
  };
  const auto shifted = [](const char16_t* line) {
    return std::u16string(line) +
           u" 行目が空です。\r空の行も 1 行に数えるため、そこから後は"
           u"\r名前とコマンドラインの組がずれます。\r区切りの空の行は削除してください。";
  };
  const std::u16string oneEmpty = u" 行目) が空です。\r空の行を削除してください。";
  const std::u16string someEmpty = u" 行目) が空です。\rこれらの空の行を削除してください。";
  struct EndCase {
    const char* name;
    std::string bytes;
    std::u16string why;
    std::u16string headline = {};  // the file ended early, unless given
  };
  const std::vector<EndCase> cases = {
      {"a name alone", "a\r\nb\r\nc\r\n", u"3 行目" + missing},
      {"an empty name alone", "\r\n", u"最後の行 (1" + oneEmpty},
      {"one empty line after the last pair", "a\r\nb\r\n\r\n", u"最後の行 (3" + oneEmpty},
      {"three", "a\r\nb\r\n\r\n\r\n\r\n", u"最後の 3 行 (3～5" + someEmpty},
      {"an empty command line, then one more", "a\r\nb\r\nc\r\n\r\n\r\n",
       u"最後の 2 行 (4～5" + someEmpty},
      // Blanks alone look empty, as a blank command line is.
      {"a last line of one space", "a\r\nb\r\n \r\n", u"最後の行 (3" + oneEmpty},
      {"a last line of a full-width space", "a\r\nb\r\n\u3000", u"最後の行 (3" + oneEmpty},
      {"a last line of blanks", "a\r\nb\r\n \t\u3000 \r\n", u"最後の行 (3" + oneEmpty},
      {"blank lines at the end", "a\r\nb\r\n\r\n \r\n\t\r\n", u"最後の 3 行 (3～5" + someEmpty},
      // An empty line between entries: the pairs after it are a line off.
      {"one blank separator", "メモ帳\r\nnotepad.exe\r\n\r\nコマンド\r\ncmd.exe\r\n",
       shifted(u"3")},
      {"three blank separators",
       "a\r\nb\r\n\r\nc\r\nd\r\n\r\ne\r\nf\r\n\r\ng\r\nh\r\n", shifted(u"3")},
      {"a separator of blanks", "a\r\nb\r\n\u3000\r\nc\r\nd\r\n", shifted(u"3")},
      {"an empty first line", "\r\na\r\nb\r\n", shifted(u"1")},
      {"a separator, and an empty line at the end", "a\r\nb\r\n\r\nc\r\nd\r\ne\r\n\r\n",
       shifted(u"3") + u"\r\r最後の行 (7" + oneEmpty},
      {"an empty line, then a name", "a\r\nb\r\n\r\nc\r\nd\r\n", shifted(u"3")},
      // Empty lines that shifted nothing: an empty command line, two
      // between pairs.
      {"an empty command line, then a name", "準備中\r\n\r\nメモ帳\r\n", u"3 行目" + missing},
      {"a command line of blanks, then a name", "a\r\n \t\r\nc\r\n", u"3 行目" + missing},
      {"two empty lines between pairs", "a\r\nb\r\n\r\n\r\nc\r\n", u"5 行目" + missing},
      {"LF alone throughout", "a\nb\n\n", u"最後の行 (3" + oneEmpty},
      {"CR alone throughout", "a\rb\rc\r", u"3 行目" + missing},
      // Notepad shows a line end at each of these LFs.
      {"an LF file with one CR LF line", "一\nnotepad.exe\n二\ncalc.exe\r\n", mixed(u"1"),
       mixedHeadline},
      {"CR alone and LF alone", "a\rb\nc\rd\r", mixed(u"2"), mixedHeadline},
      // The first, where Notepad shows it, not the last.
      {"two lines with lone LFs", "a\nb\r\nc\nd\r\ne\r\n", mixed(u"1"), mixedHeadline},
      {"an LF after a CR LF", "a\r\nb\r\n\nc\r\n", mixed(u"3"), mixedHeadline},
      {"mixed, then empty lines", "a\nb\r\n\r\n\r\n", mixed(u"1"), mixedHeadline},
      {"an odd count of mixed lines",
       "レック1\nrec64.exe one\nレック2\r\nrec64.exe two\r\nx\r\n", mixed(u"1"), mixedHeadline},
      {"UTF-16, mixed", utf16le(u"a\nb\r\nc\r\nd\r\n"), mixed(u"1"), mixedHeadline},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dataFile, c.bytes);
    const std::unique_ptr<TextInput> file = platform.openTextInput(dataFile);
    try {
      // As the reader reads: a name, then its command line.
      while (!platform.atEndOfFile(*file)) {
        platform.readLine(*file);
        platform.readLine(*file);
      }
      ADD_FAILURE() << "the file read to its end";
    } catch (const DialogFailure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::ReadPastEndOfFile);
      EXPECT_EQ(utf8(failure.message()),
                utf8((c.headline.empty() ? ended : c.headline) + u"\r\r" +
                     quotedLines(u"", dataFile) + u"\r\r" + c.why));
    }
  }
}

TEST_F(TextInputTest, LineOfSeveralMegabytesComesBackWhole) {
  const std::optional<AnsiSample> ansi = ansiSample();
  if (!ansi) GTEST_SKIP() << "no ANSI text here for code page " << ::GetACP();
  // Nine bytes a piece in cp932, so double-byte characters keep landing
  // astride blocks.
  const std::string piece = ansi->bytes + "abc";
  const std::u16string text = ansi->text + u"abc";
  constexpr std::size_t kPieces = 500'000;
  std::string bytes;
  std::u16string expected;
  bytes.reserve(piece.size() * kPieces + 8);
  expected.reserve(text.size() * kPieces);
  for (std::size_t i = 0; i < kPieces; ++i) {
    bytes += piece;
    expected += text;
  }
  writeBytes(dataFile, bytes + "\r\nnext");

  const std::unique_ptr<TextInput> file = platform.openTextInput(dataFile);
  const std::u16string line = platform.readLine(*file);
  ASSERT_EQ(line.size(), expected.size());
  EXPECT_TRUE(line == expected);  // not printed: it is megabytes long
  EXPECT_EQ(platform.readLine(*file), u"next");
  EXPECT_TRUE(platform.atEndOfFile(*file));
}

// Readers that deny writing can share the file: the input does not write.
TEST_F(TextInputTest, OpenInputOnlyReads) {
  writeBytes(dataFile, "a\r\n");
  const std::unique_ptr<TextInput> file = platform.openTextInput(dataFile);
  const UniqueFile reader(::CreateFileW(wide(dataFile), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_TRUE(reader);
}

TEST_F(TextInputTest, CloseFileReleasesTheFile) {
  writeBytes(dataFile, "a\r\nb\r\n");
  const std::unique_ptr<TextInput> file = platform.openTextInput(dataFile);
  EXPECT_EQ(platform.readLine(*file), u"a");
  ASSERT_FALSE(openableExclusively(dataFile)) << "the open input should hold the file";

  platform.closeFile(*file);
  EXPECT_TRUE(openableExclusively(dataFile));
  EXPECT_TRUE(::DeleteFileW(wide(dataFile)));
  platform.closeFile(*file);  // a second close is harmless
}

TEST_F(TextInputTest, DestroyingAnOpenInputReleasesTheFile) {
  writeBytes(dataFile, "a\r\nb\r\n");
  std::unique_ptr<TextInput> file = platform.openTextInput(dataFile);
  EXPECT_EQ(platform.readLine(*file), u"a");
  ASSERT_FALSE(openableExclusively(dataFile));

  file.reset();
  EXPECT_TRUE(openableExclusively(dataFile));
  EXPECT_TRUE(::DeleteFileW(wide(dataFile)));
}

}  // namespace
