// Tests of what a command line means and what its failure box says, with a
// stand-in for the environment, the file system and the screen.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog_failure.h"
#include "platform/message_layout.h"
#include "printable_text.h"

namespace {

std::u16string lowerAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

// Answers as told.
class FakeInputs final : public CommandLineInputs {
 public:
  std::map<std::u16string, std::u16string> environment;  // names in lower case
  bool wow64 = false;
  int wow64Asked = 0;
  std::map<std::u16string, PathKind> paths;  // what exists, as it is asked for
  std::size_t boxLines = 60;

  std::optional<std::u16string> environmentVariable(const std::u16string& name) override {
    const auto found = environment.find(lowerAscii(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }
  bool underWow64() override {
    ++wow64Asked;
    return wow64;
  }
  PathKind pathKind(const std::u16string& path) override {
    const auto found = paths.find(path);
    return found == paths.end() ? PathKind::Missing : found->second;
  }
  // Marked, so that a test sees where it was asked for.
  std::u16string reachablePath(const std::u16string& path) override {
    return path.size() < 260 ? path : u"\\\\?\\" + path;
  }
  std::size_t messageBoxLines() override { return boxLines; }
};

// What the Run box would see: a 64-bit program, on a 64-bit Windows when
// `wow64`.
FakeInputs withEnvironment(bool wow64) {
  FakeInputs inputs;
  inputs.wow64 = wow64;
  inputs.environment = {
      {u"windir", u"C:\\Windows"},
      {u"appdata", u"C:\\Users\\山田 花子\\AppData\\Roaming"},
      {u"programfiles", u"C:\\Program Files (x86)"},
      {u"programw6432", u"C:\\Program Files"},
      {u"programfiles(x86)", u"C:\\Program Files (x86)"},
      {u"commonprogramfiles", u"C:\\Program Files (x86)\\Common Files"},
      {u"commonprogramw6432", u"C:\\Program Files\\Common Files"},
      {u"empty", u""},
  };
  return inputs;
}

// What the system is asked for a line: CreateProcessW's command line, or
// "(shell alone)"; the shell's file and parameters.
struct Asked {
  std::u16string program;
  std::u16string shellFile;
  std::u16string shellParameters = {};
  bool operator==(const Asked&) const = default;
};

void PrintTo(const Asked& asked, std::ostream* out) {
  *out << "{" << printable(asked.program) << " / " << printable(asked.shellFile) << " / "
       << printable(asked.shellParameters) << "}";
}

Asked asked(const std::u16string& line, FakeInputs& inputs, const std::u16string& folder = {},
            bool folderEntered = true) {
  const std::u16string note;
  const StartPlan plan = planStart(line, note, folder, folderEntered, inputs);
  return {plan.program.empty() ? u"(shell alone)" : plan.program, plan.shellFile,
          plan.shellParameters};
}

const std::u16string kShellFailed =
    u"「ファイル名を指定して実行」と同じ方法で\r開こうとしましたが、開けませんでした。\r";
const std::u16string kNotFound = u"指定されたファイルが見つかりません。 (エラー 2)";

// The box of a line that could not be started, after `attempt`, with
// `reason` the system's words for `error`.
std::u16string boxOf(const std::u16string& line, FakeInputs& inputs,
                     std::uint32_t error = kErrorFileNotFound,
                     const std::u16string& reason = kNotFound,
                     StartAttempt attempt = StartAttempt::Program,
                     const std::u16string& note = {}) {
  try {
    const StartPlan plan = planStart(line, note, {}, true, inputs);
    failStarting(plan.line, error, reason, attempt, inputs);
  } catch (const DialogFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::ProgramStartFailed);
    return failure.message();
  }
  return u"(no failure)";
}

bool holds(const std::u16string& text, const std::u16string& part) {
  return text.find(part) != std::u16string::npos;
}

// ---------------------------------------------------------------- reading

TEST(PlanStart, EnvironmentVariablesExpandAsTheRunBoxExpandsThem) {
  struct Case {
    std::u16string line;
    std::u16string started;
  };
  for (const Case& c : {
           Case{u"%windir%\\notepad.exe", u"C:\\Windows\\notepad.exe"},
           Case{u"notepad %APPDATA%\\メモ.txt",
                u"notepad C:\\Users\\山田 花子\\AppData\\Roaming\\メモ.txt"},
           Case{u"%WinDir%%windir%", u"C:\\WindowsC:\\Windows"},
           Case{u"a%EMPTY%b", u"ab"},
           // A "%" that names no variable stays, and the next may begin one.
           Case{u"https://www.example.jp/100%E6%97%A5", u"https://www.example.jp/100%E6%97%A5"},
           Case{u"50% off %windir%", u"50% off C:\\Windows"},
           Case{u"%%windir%%", u"%C:\\Windows%"},
           Case{u"%ない% %windir", u"%ない% %windir"},
           // Not under WOW64, the names mean what they say.
           Case{u"\"%ProgramFiles%\\a b\\c.exe\"", u"\"C:\\Program Files (x86)\\a b\\c.exe\""},
           Case{u"%CommonProgramFiles%", u"C:\\Program Files (x86)\\Common Files"},
       }) {
    FakeInputs inputs = withEnvironment(false);
    EXPECT_EQ(printable(asked(c.line, inputs).program), printable(c.started)) << printable(c.line);
  }
}

// The Run box sees the 64-bit folders under these two names; a 32-bit
// program under WOW64 is shown the "(x86)" ones there.
TEST(PlanStart, In32BitBuildUnderWow64ProgramFilesIsThe64BitFolderAsTheRunBoxSeesIt) {
  if (!kMayRunUnderWow64) GTEST_SKIP() << "a 64-bit build never runs under WOW64";
  struct Case {
    std::u16string line;
    std::u16string started;
    bool without64BitNames = false;
  };
  for (const Case& c : {
           Case{u"\"%ProgramFiles%\\a b\\c.exe\"", u"\"C:\\Program Files\\a b\\c.exe\""},
           Case{u"%programfiles% %CommonProgramFiles%",
                u"C:\\Program Files C:\\Program Files\\Common Files"},
           Case{u"%ProgramFiles(x86)% %ProgramW6432%",
                u"C:\\Program Files (x86) C:\\Program Files"},
           // Where a 64-bit Windows leaves the 64-bit names unset, the names
           // mean what they say.
           Case{u"%ProgramFiles%", u"C:\\Program Files (x86)", true},
       }) {
    FakeInputs inputs = withEnvironment(true);
    if (c.without64BitNames) inputs.environment.erase(u"programw6432");
    EXPECT_EQ(printable(asked(c.line, inputs).program), printable(c.started)) << printable(c.line);
  }
}

// A 64-bit program is shown the 64-bit folders under these names already:
// it takes them as they are, and never asks about WOW64.
TEST(PlanStart, In64BitBuildProgramFilesIsTakenAsTheSystemGivesIt) {
  if (kMayRunUnderWow64) GTEST_SKIP() << "a 32-bit build may run under WOW64";
  FakeInputs inputs = withEnvironment(true);
  inputs.environment[u"programfiles"] = u"C:\\Program Files";
  inputs.environment[u"programw6432"] = u"D:\\Elsewhere";
  EXPECT_EQ(asked(u"%ProgramFiles%", inputs).program, u"C:\\Program Files");
  EXPECT_EQ(inputs.wow64Asked, 0);
}

// CreateProcessW, given a path with blanks unquoted, tries each shorter name
// that ends at a blank first: a stray "予定.exe" before "予定 表.txt". A
// line that names an existing file or folder as a whole, also once the
// blanks around it that the eye does not see are left out, is that one
// alone: quoted for CreateProcessW, a folder for the shell alone.
TEST(PlanStart, AWholeLineThatNamesAnExistingFileOrFolderIsThatOneWithOrWithoutBlanksAround) {
  const std::u16string document = u"C:\\メモ\\予定 表.txt";
  const std::u16string program = u"C:\\ツール\\記録 ツール.exe";
  const std::u16string folder = u"C:\\新しい フォルダー";
  const std::u16string quotedDocument = u"\"" + document + u"\"";
  const std::u16string quotedProgram = u"\"" + program + u"\"";
  struct Case {
    std::u16string line;
    Asked asked;
  };
  for (const Case& c : {
           Case{document, {quotedDocument, document}},
           Case{program, {quotedProgram, program}},
           Case{folder, {u"(shell alone)", folder}},
           // Blanks before or after it, which nobody sees.
           Case{u" " + document, {quotedDocument, document}},
           Case{u"\t" + document, {quotedDocument, document}},
           Case{u"\u3000" + document, {quotedDocument, document}},
           Case{document + u" ", {quotedDocument, document}},
           Case{program + u"\t", {quotedProgram, program}},
           Case{program + u"\u3000", {quotedProgram, program}},
           Case{u" \u3000" + program + u" \t\u3000", {quotedProgram, program}},
           Case{u" " + folder, {u"(shell alone)", folder}},
           Case{folder + u"\u3000", {u"(shell alone)", folder}},
           // A file whose own name ends in a full-width space is that file.
           Case{u"C:\\メモ\\全角 \u3000", {u"\"C:\\メモ\\全角 \u3000\"", u"C:\\メモ\\全角 \u3000"}},
           // Without a blank, one name only: as written.
           Case{u"C:\\メモ\\予定.txt", {u"C:\\メモ\\予定.txt", u"C:\\メモ\\予定.txt"}},
           // With parameters, or naming nothing: the first word is the name.
           Case{program + u" 引数", {program + u" 引数", u"C:\\ツール\\記録", u"ツール.exe 引数"}},
           Case{u" C:\\メモ\\ない 表.txt",
                {u" C:\\メモ\\ない 表.txt", u"C:\\メモ\\ない", u"表.txt"}},
       }) {
    FakeInputs inputs;
    inputs.paths = {{document, PathKind::File},
                    {program, PathKind::File},
                    {folder, PathKind::Folder},
                    {u"C:\\メモ\\予定.txt", PathKind::File},
                    {u"C:\\メモ\\全角 \u3000", PathKind::File},
                    // The decoys, at every shorter name.
                    {u"C:\\メモ\\予定.exe", PathKind::File},
                    {u"C:\\ツール\\記録.exe", PathKind::File},
                    {u"C:\\新しい.exe", PathKind::File}};
    EXPECT_EQ(asked(c.line, inputs), c.asked) << printable(c.line);
  }
}

// A relative path means the program's folder: where that could be entered,
// the system takes it from there; where not, it gets the folder in front,
// in the form that reaches a path of any length.
TEST(PlanStart, WhereTheFolderCannotBeEnteredAWholeRelativePathGetsTheFolderInFront) {
  const std::u16string folder = u"C:\\" + std::u16string(300, u'a');
  const std::u16string inFolder = u"\\\\?\\" + folder + u"\\メモ\\予定 表.txt";
  struct Case {
    std::u16string line;
    bool entered;
    Asked asked;
  };
  for (const Case& c : {
           Case{u"メモ\\予定 表.txt", true, {u"\"メモ\\予定 表.txt\"", u"メモ\\予定 表.txt"}},
           Case{
               u" メモ\\予定 表.txt\u3000", true, {u"\"メモ\\予定 表.txt\"", u"メモ\\予定 表.txt"}},
           Case{u"メモ\\予定 表.txt", false, {u"\"" + inFolder + u"\"", inFolder}},
           Case{u"\tメモ\\予定 表.txt", false, {u"\"" + inFolder + u"\"", inFolder}},
       }) {
    FakeInputs inputs;
    inputs.paths = {{u"メモ\\予定 表.txt", PathKind::File}, {inFolder, PathKind::File}};
    EXPECT_EQ(asked(c.line, inputs, folder, c.entered), c.asked) << printable(c.line);
  }
}

// The Run box passes a URL whole, blanks and all; otherwise the shell gets
// the quoted first part or the first word, the rest its parameters.
TEST(PlanStart, TheShellGetsAUrlWholeAndOtherwiseOneNameAndItsParameters) {
  struct Case {
    std::u16string line;
    std::u16string file;
    std::u16string parameters;
  };
  for (const Case& c : {
           Case{u"mailto:a@example.jp?subject=会議 の件", u"mailto:a@example.jp?subject=会議 の件",
                u""},
           Case{u"  peronta:あ い う ", u"peronta:あ い う ", u""},
           Case{u"web+app-1.x:a b", u"web+app-1.x:a b", u""},
           Case{u"ms-settings:", u"ms-settings:", u""},
           // Two characters are the shortest scheme.
           Case{u"ab:x y", u"ab:x y", u""},
           // Not a scheme: a drive, a digit first, a character no scheme has.
           Case{u"C:\\ない\\a b", u"C:\\ない\\a", u"b"},
           Case{u"c:a b", u"c:a", u"b"},
           Case{u"1ab:c d", u"1ab:c", u"d"},
           Case{u"あい:c d", u"あい:c", u"d"},
           Case{u"a_b:c d", u"a_b:c", u"d"},
           Case{u"ない.exe https://www.example.jp/ x", u"ない.exe", u"https://www.example.jp/ x"},
           // In quotes, the quoted part is the name.
           Case{u"\"peronta:あ い\" う", u"peronta:あ い", u"う"},
           Case{u"\"C:\\ない フォルダー\\予定 表.txt\"   /p  q ",
                u"C:\\ない フォルダー\\予定 表.txt", u"/p  q "},
           Case{u"  \texcel \t /x", u"excel", u"/x"},
           Case{u"\"C:\\閉じていない 引用", u"C:\\閉じていない 引用", u""},
           Case{u"C:\\ない\\a b c d e f g h i j", u"C:\\ない\\a", u"b c d e f g h i j"},
       }) {
    FakeInputs inputs;
    const Asked plan = asked(c.line, inputs);
    EXPECT_EQ(printable(plan.shellFile), printable(c.file)) << printable(c.line);
    EXPECT_EQ(printable(plan.shellParameters), printable(c.parameters)) << printable(c.line);
    EXPECT_EQ(printable(plan.program), printable(c.line)) << "not started as written";
  }
}

TEST(PlanStart, ALineTooLongOnceExpandedFailsSayingItsLength) {
  FakeInputs inputs;
  inputs.environment[u"long"] = std::u16string(kLongestCommandLine, u'x');
  const std::u16string box = boxOf(u"a%LONG%", inputs);
  EXPECT_TRUE(holds(
      box, u"コマンドラインが長すぎます (32,767 文字)。\r起動できるのは 32,766 文字までです。"))
      << printable(box);
  EXPECT_NO_THROW(asked(std::u16string(kLongestCommandLine, u'x'), inputs));
}

TEST(Shortcuts, AreTheLinksAndInternetShortcutsInAnyCase) {
  for (const auto& [path, shortcut] :
       {std::pair{u"C:\\a\\アプリ.lnk", true}, std::pair{u"C:\\a\\サイト.URL", true},
        std::pair{u"x.Lnk", true}, std::pair{u"C:\\a\\予定.txt", false}, std::pair{u"lnk", false},
        std::pair{u"C:\\a.lnk\\b", false}})
    EXPECT_EQ(isShortcut(path), shortcut) << printable(path);
}

// ---------------------------------------------------------------- the box

TEST(FailureBox, QuotesTheLineAsWrittenAndAsExpandedWhenItDiffers) {
  struct Case {
    std::u16string line;
    std::u16string quote;
  };
  for (const Case& c : {
           Case{u"%windir%\\ない.exe 引数",
                u"プログラムを起動できません。\r\rコマンドライン: %windir%\\ない.exe 引数\r"
                u"展開後: C:\\Windows\\ない.exe 引数\r\r"},
           Case{u"ない.exe 100%",
                u"プログラムを起動できません。\r\rコマンドライン: ない.exe 100%\r\r"},
       }) {
    FakeInputs inputs = withEnvironment(false);
    EXPECT_TRUE(boxOf(c.line, inputs).starts_with(c.quote)) << printable(boxOf(c.line, inputs));
  }
}

// A %NAME% left as written because no such variable is set is the likely
// cause of a failure, and invisible in it: the box names the variable. A
// URL's "%E6%" and prose's "50% off and 20%" are no names.
TEST(FailureBox, NamesTheVariablesThatAreNotSetEachOnceAndAFewOfMany) {
  const std::u16string notSet = u"次の環境変数は設定されていません。\r";
  const std::u16string left = u"\r書いたとおりに残っています。\r名前のつづりを確かめてください。";
  const std::u16string theseLeft = u"\rこれらの %名前% は置き換えられず、" + left;
  struct Case {
    std::u16string line;
    std::u16string hint;  // empty: none
  };
  for (const Case& c : {
           Case{u"%NOSUCHVAR%\\x.exe",
                notSet + u"NOSUCHVAR\r%NOSUCHVAR% は置き換えられず、" + left},
           Case{u"\"%NOSUCHVAR%\\rec.exe\" x %windir%",
                notSet + u"NOSUCHVAR\r%NOSUCHVAR% は置き換えられず、" + left},
           // Once whatever the case, as Windows takes them.
           Case{u"%A%\\x.exe %a% %B%", notSet + u"A、B" + theseLeft},
           Case{u"%A% %B% %a%", notSet + u"A、B" + theseLeft},
           Case{u"%AB% %A% %a%", notSet + u"AB、A" + theseLeft},
           // An empty %% after one is no name.
           Case{u"%NOSUCHVAR%%%x", notSet + u"NOSUCHVAR\r%NOSUCHVAR% は置き換えられず、" + left},
           Case{u"%A% %B% %C% %D% %E%", notSet + u"A、B、C ほか 2 個" + theseLeft},
           Case{u"%windir%\\ない.exe", u""},
           Case{u"ない.exe %%", u""},
           Case{u"https://www.example.jp/100%E6%97%A5", u""},
           // Blanks of either width: prose, no name.
           Case{u"ない.exe 50% off and 20% on", u""},
           Case{u"ない.exe 50%\u3000off\u3000and\u300020% on", u""},
       }) {
    SCOPED_TRACE(printable(c.line));
    FakeInputs inputs = withEnvironment(false);
    const std::u16string box = boxOf(c.line, inputs, kErrorPathNotFound);
    if (c.hint.empty()) {
      EXPECT_FALSE(holds(box, u"設定されていません")) << printable(box);
    } else {
      // Right after the reason, which it explains.
      EXPECT_TRUE(holds(box, kNotFound + u"\r\r" + c.hint)) << printable(box);
    }
  }
  // Sixty names: three of them, and a count of the rest.
  std::u16string many;
  for (int i = 0; i < 60; ++i)
    many += u"%MISSING_VARIABLE_" + std::u16string(1, u'A' + i % 26) +
            std::u16string(1, u'A' + i / 26) + u"%";
  FakeInputs inputs;
  const std::u16string box = boxOf(many, inputs);
  EXPECT_TRUE(
      holds(box, u"MISSING_VARIABLE_AA、\rMISSING_VARIABLE_BA、\rMISSING_VARIABLE_CA ほか 57 個"))
      << printable(box);
}

// What an IME types for a blank, a letter, a backslash, and a word
// processor's quotes: the line still goes to the system as written (a name
// may hold them), and only the failure says where they stand and what to
// type instead.
TEST(FailureBox, SaysWhereTheCharactersAnImeTypesStandAndWhatToTypeInstead) {
  const std::u16string space = u"全角の空白があります。\r場所: ";
  const std::u16string separate = u"\r区切りには、半角のスペースを使います。";
  const std::u16string mayBeName = u"\r名前の一部なら、そのままでかまいません。";
  // The character where it stands, and the word before it.
  const auto at = [](const char16_t* character, std::u16string word = {}) {
    return u"先頭から " + std::u16string(character) + u" 文字目" +
           (word.empty() ? u"" : u"\r(" + word + u" のあと)");
  };
  const std::u16string deep = u"C:\\" + std::u16string(300, u'a') + u"\\深い\\記録.exe";
  struct Case {
    std::u16string line;
    std::u16string hint;          // empty: none
    std::u16string started = {};  // empty: the line as written
  };
  for (const Case& c : {
           Case{u"notepad.exe\u3000メモ.txt",
                space + at(u"12", u"notepad.exe") + separate + mayBeName},
           Case{u"notepad.exe \t\u3000メモ.txt",
                space + at(u"14", u"notepad.exe") + separate + mayBeName},
           // Before everything it is no part of a name: delete it.
           Case{u"\u3000notepad.exe",
                space + u"行の先頭\r行の先頭の全角の空白を削除してください。"},
           Case{u" \u3000notepad.exe", space + at(u"2") + separate + mayBeName},
           Case{u"a b\u3000c\u3000d", u"全角の空白が 2 個あります。\r最初の場所: " +
                                          at(u"4", u"b") + separate + mayBeName},
           // A quoted path is one word, shown without its quote marks.
           Case{u"\"C:\\Program Files\\App\\app.exe\"\u3000/a",
                space + at(u"31", u"C:\\Program Files\\App\\app.exe") + separate + mayBeName},
           // A long path: its last parts, whole.
           Case{u"C:\\とても長い名前の深いフォルダー\\記録.exe\u3000引数",
                space + at(u"26", u"…\\記録.exe") + separate + mayBeName},
           // Its parts that fit beside the brackets, within the box's 40
           // columns, though the whole would fit a line alone.
           Case{u"C:\\長いフォルダー名\\もう一つ\\記録.exe\u3000引数",
                space + at(u"24", u"…\\もう一つ\\記録.exe") + separate + mayBeName},
           // Past the quoted head: the count still says where.
           Case{deep + u"\u3000引数",
                space + at(u"314", u"…\\深い\\記録.exe") + separate + mayBeName},
           // A character outside the BMP counts once.
           Case{u"\U0001F600.exe\u3000x",
                space + at(u"6", u"\U0001F600.exe") + separate + mayBeName},
           Case{u"%windir%\u3000x", space + at(u"9", u"%windir%") + separate + mayBeName,
                u"C:\\Windows\u3000x"},
           // Letters and signs, with their half-width twins to type instead.
           Case{u"ｎｏｔｅｐａｄ.exe",
                u"全角の英数字や記号が 7 個あります。\r最初の場所: 行の先頭「ｎ」\r"
                u"半角で「n」のように書いてください。" +
                    mayBeName},
           Case{u"notepad.exe Ｃ:\\メモ.txt",
                u"全角の英数字や記号があります。\r場所: 先頭から 13 文字目「Ｃ」\r"
                u"半角で「C」のように書いてください。" +
                    mayBeName},
           Case{u"C:￥Windows￥notepad.exe",
                u"全角の円記号が 2 個あります。\r最初の場所: 先頭から 3 文字目「￥」\r"
                u"フォルダーの区切りは、半角の「\\」です。" +
                    mayBeName},
           Case{u"“C:\\a b\\c.exe” x",
                u"全角の引用符が 2 個あります。\r最初の場所: 行の先頭「“」\r"
                u"パスを囲む引用符は、半角の「\"」です。" +
                    mayBeName},
           // Several kinds, each once, in this order.
           Case{u"”ｘ\u3000￥",
                space + at(u"3", u"”ｘ") + separate +
                    u"\r全角の英数字や記号があります。\r場所: 先頭から 2 文字目「ｘ」\r"
                    u"半角で「x」のように書いてください。"
                    u"\r全角の円記号があります。\r場所: 先頭から 4 文字目「￥」\r"
                    u"フォルダーの区切りは、半角の「\\」です。"
                    u"\r全角の引用符があります。\r場所: 行の先頭「”」\r"
                    u"パスを囲む引用符は、半角の「\"」です。" +
                    mayBeName},
           Case{u"ない.exe 引数", u""},
           Case{u"ない.exe ｶﾀｶﾅ", u""},
       }) {
    SCOPED_TRACE(printable(c.line));
    FakeInputs inputs = withEnvironment(false);
    EXPECT_EQ(printable(asked(c.line, inputs).program),
              printable(c.started.empty() ? c.line : c.started))
        << "not started as written";
    const std::u16string box = boxOf(c.line, inputs);
    if (c.hint.empty()) {
      EXPECT_FALSE(holds(box, u"全角")) << printable(box);
    } else {
      // After the reason, which it explains; nothing after it.
      EXPECT_TRUE(box.ends_with(kNotFound + u"\r\r" + c.hint)) << printable(box);
    }
  }
}

// Where the line shows nothing more telling, the box says what the error
// likely means, as the guide does.
TEST(FailureBox, SaysWhatTheErrorLikelyMeansWhereTheLineShowsNothingMore) {
  const std::u16string notFound =
      u"名前やパスのつづりを確かめてください。\r空白のあるパスに引数を続けるときは、\r"
      u"パスを \" \" で囲みます。";
  const std::u16string pathNotFound = u"フォルダーの名前を確かめてください。";
  const std::u16string writeTheProgram =
      u"開くプログラムを前に書いてください。\r例: notepad.exe \"C:\\メモ\\予定.txt\"";
  struct Case {
    const char* what;
    std::u16string line;
    std::uint32_t error;
    StartAttempt attempt;
    std::u16string advice;  // empty: none
  };
  for (const Case& c : {
           Case{"not found", u"ない.exe", kErrorFileNotFound, StartAttempt::Program, notFound},
           Case{"not found by the shell", u"ない.exe", kErrorFileNotFound, StartAttempt::Shell,
                notFound},
           Case{"no such folder", u"C:\\ない\\x.exe", kErrorPathNotFound, StartAttempt::Shell,
                pathNotFound},
           Case{"no program for the document", u"C:\\予定.perontax", kErrorNoAssociation,
                StartAttempt::ChoiceOfProgram, writeTheProgram},
           // A URL no program takes: nothing to write in front of it.
           Case{"no program for a URL", u"peronta-nai:x", kErrorNoAssociation, StartAttempt::Shell,
                u""},
           Case{"access denied", u"x.exe", 5, StartAttempt::Program, u""},
           // What the line shows is the likelier cause.
           Case{"a variable not set", u"%NAI%\\x.exe", kErrorPathNotFound, StartAttempt::Shell,
                u""},
           Case{"a full-width space", u"notepad\u3000x", kErrorFileNotFound, StartAttempt::Shell,
                u""},
       }) {
    SCOPED_TRACE(c.what);
    FakeInputs inputs;
    const std::u16string reason = u"理由。 (エラー " + std::u16string(u"N") + u")";
    const std::u16string box = boxOf(c.line, inputs, c.error, reason, c.attempt);
    EXPECT_TRUE(holds(box, (c.attempt == StartAttempt::Program ? u"" : kShellFailed) + reason))
        << printable(box);
    if (c.advice.empty()) {
      for (const std::u16string& advice : {notFound, pathNotFound, writeTheProgram})
        EXPECT_FALSE(holds(box, advice)) << printable(box);
    } else {
      EXPECT_TRUE(box.ends_with(reason + u"\r\r" + c.advice)) << printable(box);
    }
  }
}

// From the cause to the fix: the line, the reason, what the line shows
// (variables, then characters), then what the file's empty lines did.
TEST(FailureBox, ReadsFromTheCauseToTheFix) {
  const std::u16string note = u"3 行目が空です。";
  FakeInputs inputs;
  const std::u16string box =
      boxOf(u"%NAI%\u3000x", inputs, kErrorFileNotFound, kNotFound, StartAttempt::Program, note);
  const std::vector<std::u16string> parts = {u"コマンドライン: ", kNotFound, u"次の環境変数",
                                             u"全角の空白", note};
  std::size_t before = 0;
  for (const std::u16string& part : parts) {
    const std::size_t at = box.find(part);
    ASSERT_NE(at, std::u16string::npos) << printable(part) << " not in " << printable(box);
    EXPECT_GE(at, before) << printable(part) << " out of order in " << printable(box);
    before = at;
  }
  EXPECT_TRUE(box.ends_with(u"\r\r" + note)) << printable(box);
}

// A box is never taller than the screen holds, and no line of it wider than
// 40 columns, whatever the line: the quotes grow shorter first, then the
// hints least needed are left out.
TEST(FailureBox, FitsTheScreenWhateverTheLine) {
  std::u16string manyUnset;
  for (int i = 0; i < 60; ++i)
    manyUnset += u"%MISSING_VARIABLE_" + std::u16string(1, u'A' + i % 26) + u"% ";
  const std::u16string everything = u"“" + manyUnset + u"\u3000ｎ￥" + std::u16string(400, u'長') +
                                    u"%windir%" + std::u16string(400, u'x');
  const std::u16string note =
      u"3 行目が空です。\r空の行も 1 行に数えるため、そこから後は\r"
      u"名前とコマンドラインの組がずれます。\r区切りの空の行は削除してください。";
  const std::u16string reason =
      u"この操作を実行するために、指定されたファイルに関連付けられたアプリケーションがありません。 "
      u"(エラー 1155)";
  for (const std::u16string& line :
       {everything, manyUnset, std::u16string(5000, u'x'), u"%windir%" + std::u16string(600, u'あ'),
        std::u16string(u"ない.exe")}) {
    for (const std::size_t screen : {16u, 20u, 30u, 50u}) {
      SCOPED_TRACE(printable(line.substr(0, 40)) + "… on " + std::to_string(screen) + " lines");
      FakeInputs inputs = withEnvironment(false);
      inputs.boxLines = screen;
      const std::u16string box =
          boxOf(line, inputs, kErrorNoAssociation, reason, StartAttempt::ChoiceOfProgram, note);
      const std::u16string broken = brokenIntoLines(box, kMessageLineColumns);
      EXPECT_LE(static_cast<std::size_t>(std::count(broken.begin(), broken.end(), u'\r')) + 1,
                screen)
          << printable(box);
      EXPECT_TRUE(box.starts_with(u"プログラムを起動できません。\r\rコマンドライン: "))
          << printable(box);
      EXPECT_TRUE(holds(box, reason)) << printable(box);
      // The quotes are cut where they no longer fit, never dropped.
      if (line != u"ない.exe") {
        EXPECT_TRUE(holds(box, u"…")) << printable(box);
      }
    }
  }
  // Where it fits, nothing is left out.
  FakeInputs inputs = withEnvironment(false);
  const std::u16string box =
      boxOf(everything, inputs, kErrorNoAssociation, reason, StartAttempt::ChoiceOfProgram, note);
  for (const char16_t* part : {u"次の環境変数", u"全角の空白", u"全角の英数字や記号",
                               u"全角の円記号", u"全角の引用符", u"3 行目が空です。"})
    EXPECT_TRUE(holds(box, part)) << printable(part) << " left out of " << printable(box);
}

}  // namespace
