// Tests of startProgram() with real processes under Wine, through the recorder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/program_start.h"
#include "platform/message_layout.h"
#include "platform/unique_handle.h"
#include "test_support.h"

namespace {

// A path in quotes, as a command line needs it when the path holds spaces.
std::u16string quoted(const std::u16string& path) {
  std::u16string text = u"\"";
  text += path;
  text += u'"';
  return text;
}

// The recorder copied into a folder whose names hold spaces and Japanese.
class StartProgramTest : public testing::Test {
 protected:
  StartProgramTest() {
    makeFolder(scratch / u"起動 テスト");
    copyFile(testProgramFolder() + u"\\record_command_line.exe", recorder);
  }

  // The recorder's log once it holds `lines` lines (or whatever it holds
  // after a wait that is long enough).
  std::string commandLog(std::size_t lines) const {
    std::optional<std::string> log;
    waitUntil([&] {
      log = readBytes(commandLogPath);
      return log && static_cast<std::size_t>(std::count(log->begin(), log->end(), '\n')) >= lines;
    });
    return log.value_or("(no log)");
  }

  ScratchFolder scratch;
  TestPlatform platform;
  const std::u16string recorder = scratch / u"起動 テスト\\記録 する.exe";
  const std::u16string commandLogPath = scratch / u"起動 テスト\\記録 する.log";
  const std::u16string showLogPath = scratch / u"起動 テスト\\記録 する.show.log";
};

TEST_F(StartProgramTest, PassesTheCommandLineExactlyWithANormalWindow) {
  const std::u16string withArguments =
      quoted(recorder) + u" 引数 \"二つ目 の 引数\" /x:\"C:\\a b\\\" 終わり";
  const std::u16string alone = quoted(recorder);
  platform.startProgram(withArguments, WindowStyle::NormalWithFocus, {});
  ASSERT_EQ(commandLog(1), utf8(withArguments) + "\n");
  platform.startProgram(alone, WindowStyle::NormalWithFocus, {});
  ASSERT_EQ(commandLog(2), utf8(withArguments) + "\n" + utf8(alone) + "\n");

  const std::string shows = readBytes(showLogPath).value_or("");
  std::size_t line = 0;
  for (int start = 1; start <= 2; ++start) {
    unsigned show = 0;
    unsigned long flags = 0;
    ASSERT_EQ(std::sscanf(shows.c_str() + line, "wShowWindow=%u dwFlags=0x%lx", &show, &flags), 2)
        << "start " << start << " in " << shows;
    EXPECT_EQ(show, static_cast<unsigned>(SW_SHOWNORMAL)) << "start " << start;
    EXPECT_TRUE(flags & STARTF_USESHOWWINDOW) << "start " << start;
    line = shows.find('\n', line) + 1;
    ASSERT_NE(line, 0u) << shows;
  }
}

// The recorder holds its line back until the test opens the gate, so the log
// can only be empty on return if startProgram did not wait for the program.
TEST_F(StartProgramTest, ReturnsWithoutWaitingForTheProgram) {
  const std::u16string gateName = u"record_command_line gate " + decimal(::GetCurrentProcessId());
  const UniqueKernelHandle gate(::CreateEventW(nullptr, TRUE, FALSE, wide(gateName)));
  ASSERT_TRUE(gate);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"RECORD_COMMAND_LINE_GATE", wide(gateName)));
  const std::u16string commandLine = quoted(recorder) + u" 待たない";
  platform.startProgram(commandLine, WindowStyle::NormalWithFocus, {});
  const std::optional<std::string> logOnReturn = readBytes(commandLogPath);
  ::SetEnvironmentVariableW(L"RECORD_COMMAND_LINE_GATE", nullptr);
  ::SetEvent(gate.get());

  EXPECT_FALSE(logOnReturn) << "startProgram returned after the program had written "
                            << *logOnReturn;
  EXPECT_EQ(commandLog(1), utf8(commandLine) + "\n");
}

TEST_F(StartProgramTest, EmptyOrBlankCommandLineIsProgramStartFailed) {
  for (const char16_t* commandLine : {u"", u"   ", u" \t "}) {
    EXPECT_TRUE(
        failsNaming([&] { platform.startProgram(commandLine, WindowStyle::NormalWithFocus, {}); },
                    FailureKind::ProgramStartFailed, u"選んだ項目のコマンドラインが空です。"));
  }
}

TEST_F(StartProgramTest, MissingProgramIsProgramStartFailedNamingTheCommandLine) {
  for (const std::u16string& commandLine : {
           quoted(scratch / u"起動 テスト\\ない プログラム.exe") + u" 引数",
           quoted(scratch / u"ない フォルダー\\record_command_line.exe"),
           std::u16string(u"存在しないプログラム.exe 引数"),
       }) {
    EXPECT_TRUE(
        failsNaming([&] { platform.startProgram(commandLine, WindowStyle::NormalWithFocus, {}); },
                    FailureKind::ProgramStartFailed, commandLine));
  }
}

// An environment variable of this process while it lives, as Wine passes
// the Linux one on.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::u16string& value) : name_(name) {
    std::vector<wchar_t> before(32768);
    const DWORD length =
        ::GetEnvironmentVariableW(name, before.data(), static_cast<DWORD>(before.size()));
    if (length != 0 && length < before.size()) before_ = std::wstring(before.data(), length);
    ::SetEnvironmentVariableW(name_, wide(value));
  }
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, before_ ? before_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> before_;  // the value it had, if it was set
};

TEST_F(StartProgramTest, EnvironmentVariablesAreExpandedAndOtherPercentSignsKept) {
  const std::u16string folder = scratch / u"起動 テスト";
  const ScopedVariable variable(L"PERONTA_KIROKU", folder);
  ::SetEnvironmentVariableW(L"PERONTA_NAI", nullptr);
  platform.startProgram(
      u"\"%PERONTA_KIROKU%\\記録 する.exe\" %peronta_kiroku% 100%E6%97%A5 %PERONTA_NAI%",
      WindowStyle::NormalWithFocus, {});
  EXPECT_EQ(commandLog(1),
            utf8(quoted(recorder) + u" " + folder + u" 100%E6%97%A5 %PERONTA_NAI%") + "\n");
}

// CreateProcessW, given a path with blanks unquoted, tries each shorter name
// that ends at a blank first, ".exe" added: a program there would run
// instead, with the rest of the path as its arguments. Blanks before or
// after the path, which nobody sees, change nothing.
TEST_F(StartProgramTest, AnUnquotedProgramPathWithBlanksStartsThatProgramNotADecoyAtAShorterName) {
  const std::u16string decoys[] = {scratch / u"起動.exe", scratch / u"起動 テスト\\記録.exe"};
  for (const std::u16string& decoy : decoys) copyFile(recorder, decoy);
  for (const auto& [before, after] :
       {std::pair{u"", u""}, {u" ", u""}, {u"\t", u""}, {u"\u3000", u""}, {u"", u" "},
        {u"", u"\t"}, {u"", u"\u3000"}, {u" \t", u"\u3000 "}}) {
    const std::u16string commandLine = std::u16string(before).append(recorder).append(after);
    SCOPED_TRACE(testing::Message() << "\"" << utf8(commandLine) << "\"");
    ::DeleteFileW(wide(commandLogPath));
    platform.startProgram(commandLine, WindowStyle::NormalWithFocus, {});
    EXPECT_EQ(commandLog(1), utf8(quoted(recorder)) + "\n");
    for (const std::u16string& decoy : decoys) {
      const std::u16string log = decoy.substr(0, decoy.size() - 4) + u".log";
      EXPECT_EQ(readBytes(log).value_or("(did not run)"), "(did not run)") << utf8(decoy);
    }
  }
}

// A text the system writes into a buffer, MAX_PATH characters at first, is
// asked for again when it does not fit: a %PATH%-sized value comes whole.
TEST_F(StartProgramTest, VariablesOfMaxPathCharactersOrMoreExpandWhole) {
  WindowsStartCalls calls;
  for (std::size_t length : {MAX_PATH - 1, MAX_PATH, MAX_PATH + 1, 5000, 32766}) {
    const std::u16string value(length, u'v');
    const ScopedVariable variable(L"PERONTA_NAGAI", value);
    EXPECT_EQ(calls.environmentVariable(u"PERONTA_NAGAI").value_or(u"(not set)").size(), length);
  }
  const std::u16string value = u"値" + std::u16string(2000, u'v');
  const ScopedVariable variable(L"PERONTA_NAGAI", value);
  platform.startProgram(quoted(recorder) + u" %PERONTA_NAGAI%", WindowStyle::NormalWithFocus, {});
  EXPECT_EQ(commandLog(1), utf8(quoted(recorder) + u" " + value) + "\n");
}

// A folder whose path is longer than MAX_PATH, in the scratch folder.
std::u16string longFolder(const ScratchFolder& scratch) {
  const std::u16string outer = scratch / std::u16string(120, u'a');
  const std::u16string folder = outer + u"\\" + std::u16string(120, u'b');
  makeFolder(outer);
  makeFolder(folder);
  return folder;
}

// The current folder the start leaves is asked for in full: left at one
// longer than MAX_PATH, the start comes back to it. Windows enters no such
// folder; Wine does.
TEST_F(StartProgramTest, ACurrentFolderLongerThanMaxPathIsTheOneLeftAfterwards) {
  const std::u16string folder = longFolder(scratch);
  const std::u16string before = currentFolder();
  if (!::SetCurrentDirectoryW(wide(folder)))
    GTEST_SKIP() << "this system enters no folder of MAX_PATH characters or more";
  ASSERT_EQ(currentFolder(), folder);
  WindowsStartCalls calls;
  startCommandLine(u"\".\\記録 する.exe\" 長い", scratch / u"起動 テスト", nullptr, calls);
  const std::u16string after = currentFolder();
  ::SetCurrentDirectoryW(wide(before));
  EXPECT_EQ(commandLog(1), utf8(u"\".\\記録 する.exe\" 長い") + "\n");
  EXPECT_EQ(utf8(after), utf8(folder));
}

// Wine's prefix is 64-bit, so the 32-bit test sees the "(x86)" folders
// under these names, as on Windows.
TEST_F(StartProgramTest, In32BitBuildUnderWow64ProgramFilesIsThe64BitFolderAsTheRunBoxSeesIt) {
  if (!kMayRunUnderWow64) GTEST_SKIP() << "a 64-bit build never runs under WOW64";
  BOOL wow64 = FALSE;
  if (!::IsWow64Process(::GetCurrentProcess(), &wow64) || !wow64) GTEST_SKIP() << "no WOW64 here";
  WindowsStartCalls calls;
  const std::optional<std::u16string> programs = calls.environmentVariable(u"ProgramW6432");
  const std::optional<std::u16string> common = calls.environmentVariable(u"CommonProgramW6432");
  if (!programs || !common) GTEST_SKIP() << "no 64-bit folders named";
  const std::optional<std::u16string> own = calls.environmentVariable(u"ProgramFiles");
  ASSERT_NE(own, programs) << "nothing to tell apart";
  platform.startProgram(quoted(recorder) + u" %ProgramFiles% %CommonProgramFiles%",
                        WindowStyle::NormalWithFocus, {});
  EXPECT_EQ(commandLog(1), utf8(quoted(recorder) + u" " + *programs + u" " + *common) + "\n");
  EXPECT_EQ(calls.environmentVariable(u"ProgramFiles"), own) << "the environment was changed";
}

// The 64-bit test is shown the 64-bit folders under these names, and the
// line gets them as they are.
TEST_F(StartProgramTest, In64BitBuildProgramFilesIsThe64BitFolder) {
  if (kMayRunUnderWow64) GTEST_SKIP() << "a 32-bit build may run under WOW64";
  WindowsStartCalls calls;
  const std::optional<std::u16string> programs = calls.environmentVariable(u"ProgramFiles");
  const std::optional<std::u16string> common = calls.environmentVariable(u"CommonProgramFiles");
  ASSERT_TRUE(programs && common);
  // Where the system also names them by their 64-bit names, they agree;
  // and they are not the 32-bit programs' folder.
  EXPECT_EQ(calls.environmentVariable(u"ProgramW6432").value_or(*programs), *programs);
  ASSERT_NE(*programs, calls.environmentVariable(u"ProgramFiles(x86)").value_or(u""));
  platform.startProgram(quoted(recorder) + u" %ProgramFiles% %CommonProgramFiles%",
                        WindowStyle::NormalWithFocus, {});
  EXPECT_EQ(commandLog(1), utf8(quoted(recorder) + u" " + *programs + u" " + *common) + "\n");
}

// The calls of Windows, noting whether the shell was asked: the shell,
// given the folder too, would start a relative program that
// CreateProcessW did not find.
class ShellWatched final : public StartCalls {
 public:
  bool shellAsked = false;

  std::optional<std::u16string> environmentVariable(const std::u16string& name) override {
    return windows_.environmentVariable(name);
  }
  bool underWow64() override { return windows_.underWow64(); }
  PathKind pathKind(const std::u16string& path) override { return windows_.pathKind(path); }
  std::u16string reachablePath(const std::u16string& path) override {
    return windows_.reachablePath(path);
  }
  std::size_t messageBoxLines() override { return windows_.messageBoxLines(); }
  std::optional<std::u16string> findProgram(const std::u16string& name) override {
    return windows_.findProgram(name);
  }
  bool createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                     DWORD& error) override {
    return windows_.createProcess(commandLine, startup, processId, error);
  }
  bool enterFolder(const std::u16string& folder) override { return windows_.enterFolder(folder); }
  void allowSetForegroundWindow(DWORD processId) override {
    windows_.allowSetForegroundWindow(processId);
  }
  bool shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) override {
    shellAsked = true;
    return windows_.shellExecute(request, error);
  }
  HRESULT openWith(HWND owner, const std::u16string& file) override {
    shellAsked = true;
    return windows_.openWith(owner, file);
  }

 private:
  WindowsStartCalls windows_;
};

// Relative to the folder given, not to the current one, although the
// system takes a relative program path from the current folder.
TEST_F(StartProgramTest, RelativePathsMeanTheGivenFolder) {
  const std::u16string folder = scratch / u"起動 テスト";
  const std::u16string before = currentFolder();
  ASSERT_NE(before, folder);
  for (const std::u16string& commandLine :
       {std::u16string(u"\".\\記録 する.exe\" 相対"),
        std::u16string(u"\"..\\起動 テスト\\記録 する\" 一つ 上")}) {
    ::DeleteFileW(wide(commandLogPath));
    ShellWatched calls;
    startCommandLine(commandLine, folder, nullptr, calls);
    EXPECT_EQ(commandLog(1), utf8(commandLine) + "\n");
    EXPECT_FALSE(calls.shellAsked) << "CreateProcessW did not find " << utf8(commandLine);
    EXPECT_EQ(currentFolder(), before);
  }
}

// A name is looked up as the system starts a program from a command line:
// the Windows folders and PATH are searched, and ".exe" may be left out.
class ProgramNameTest : public StartProgramTest {
 protected:
  ProgramNameTest() {
    makeFolder(scratch / u"パス の フォルダー");
    copyFile(recorder, onPath);
    std::vector<wchar_t> path(32767);
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), path.size()));
    savedPath_.assign(path.begin(), path.end());
    const std::u16string withFolder = scratch / u"パス の フォルダー";
    ::SetEnvironmentVariableW(L"PATH",
                              (std::wstring(wide(withFolder)) + L";" + savedPath_).c_str());
  }
  ~ProgramNameTest() override { ::SetEnvironmentVariableW(L"PATH", savedPath_.c_str()); }

  const std::u16string onPath = scratch / u"パス の フォルダー\\パス記録.exe";
  const std::u16string onPathLog = scratch / u"パス の フォルダー\\パス記録.log";

 private:
  std::wstring savedPath_;
};

TEST_F(ProgramNameTest, ANameOnPathStartsWithOrWithoutExe) {
  std::optional<std::string> log;
  long lines = 0;
  for (const std::u16string& commandLine :
       {std::u16string(u"パス記録.exe 拡張子 あり"), std::u16string(u"パス記録 拡張子 なし")}) {
    platform.startProgram(commandLine, WindowStyle::NormalWithFocus, {});
    // Each logged before the next starts: two running at once log in
    // either order.
    ++lines;
    waitUntil([&] {
      log = readBytes(onPathLog);
      return log && std::count(log->begin(), log->end(), '\n') >= lines;
    });
  }
  EXPECT_EQ(log.value_or("(no log)"), "パス記録.exe 拡張子 あり\nパス記録 拡張子 なし\n");
}

// What the shell gets after 740, found where CreateProcessW finds it.
TEST_F(ProgramNameTest, FindProgramSearchesAsCreateProcessDoes) {
  WindowsStartCalls calls;
  struct Case {
    std::u16string name;
    std::optional<std::u16string> found;
  };
  for (const Case& c : {Case{u"パス記録", onPath}, Case{u"パス記録.exe", onPath},
                        Case{u"ないプログラム", std::nullopt}}) {
    const std::optional<std::u16string> found = calls.findProgram(c.name);
    EXPECT_EQ(utf8(found.value_or(u"(none)")), utf8(c.found.value_or(u"(none)"))) << utf8(c.name);
  }
}

// Found in a folder of PATH whose path, with the name, is longer than
// MAX_PATH: the search's answer is asked for in full.
TEST_F(ProgramNameTest, FindProgramGivesAPathOfMaxPathCharactersOrMoreWhole) {
  const std::u16string folder = longFolder(scratch);
  const std::u16string program = folder + u"\\長い 記録.exe";
  copyFile(recorder, program);
  std::vector<wchar_t> path(32767);
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), path.size()));
  const std::wstring withFolder =
      std::wstring(wide(folder)) + L";" + std::wstring(path.begin(), path.end());
  ::SetEnvironmentVariableW(L"PATH", withFolder.c_str());
  const std::optional<std::u16string> found = WindowsStartCalls().findProgram(u"長い 記録");
  ::SetEnvironmentVariableW(L"PATH", std::wstring(path.begin(), path.end()).c_str());
  if (!found && !runningUnderWine())
    GTEST_SKIP() << "this system searches no folder of MAX_PATH characters or more";
  EXPECT_EQ(utf8(found.value_or(u"(none)")), utf8(program));
}

// A value under HKEY_LOCAL_MACHINE, for as long as the test runs. Wine's
// shell reads associations and App Paths from there only, not from HKCU.
class MachineKey {
 public:
  explicit MachineKey(std::wstring path) : path_(std::move(path)) {
    // What a killed run left behind.
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  ~MachineKey() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str()); }
  MachineKey(const MachineKey&) = delete;
  MachineKey& operator=(const MachineKey&) = delete;

  // `value` as the string `name` (the default value when null) of `subkey`.
  void set(const wchar_t* subkey, const wchar_t* name, const std::u16string& value) const {
    const std::wstring key = subkey ? path_ + L"\\" + subkey : path_;
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, wide(value),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS)
        << utf8(fromWide(key.c_str(), key.size()));
  }

 private:
  std::wstring path_;
};

// A URL scheme, a file type and an App Paths name, each registered to open
// with the recorder: what a user may write that only the shell knows.
class ShellNameTest : public StartProgramTest {
 protected:
  void SetUp() override {
    // Windows lets only an elevated account write there; Wine lets anyone.
    HKEY key = nullptr;
    const LSTATUS opened = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr,
                                             0, KEY_CREATE_SUB_KEY, nullptr, &key, nullptr);
    if (opened == ERROR_ACCESS_DENIED)
      GTEST_SKIP() << "needs an elevated account: it registers under HKEY_LOCAL_MACHINE";
    ASSERT_EQ(opened, ERROR_SUCCESS);
    ::RegCloseKey(key);
    const std::u16string opensWithRecorder = quoted(recorder) + u" \"%1\"";
    scheme_.set(nullptr, L"URL Protocol", u"");
    scheme_.set(L"shell\\open\\command", nullptr, opensWithRecorder);
    extension_.set(nullptr, nullptr, u"PerontaKiroku.Document");
    fileType_.set(L"shell\\open\\command", nullptr, opensWithRecorder);
    appPath_.set(nullptr, nullptr, recorder);
  }

  static constexpr const char16_t* kScheme = u"peronta-kiroku";
  static constexpr const char16_t* kExtension = u".perontakiroku";
  static constexpr const char16_t* kAppPathsName = u"ペロンタ記録テスト.exe";

 private:
  const MachineKey scheme_{L"Software\\Classes\\peronta-kiroku"};
  const MachineKey extension_{L"Software\\Classes\\.perontakiroku"};
  const MachineKey fileType_{L"Software\\Classes\\PerontaKiroku.Document"};
  const MachineKey appPath_{
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ペロンタ記録テスト.exe"};
};

TEST_F(ShellNameTest, AUrlADocumentOrAnAppPathsNameOpensWithWhatItIsRegisteredTo) {
  const std::u16string document = scratch / u"起動 テスト\\予定 表" + kExtension;
  writeBytes(document, "memo\r\n");
  const std::u16string url = kScheme + std::u16string(u":予定/1?あ=い");
  struct Case {
    std::u16string commandLine;
    std::u16string started;
  };
  for (const Case& c : {
           Case{url, quoted(recorder) + u" " + quoted(url)},
           // Unquoted, though it holds spaces.
           Case{document, quoted(recorder) + u" " + quoted(document)},
           // Wine finds an App Paths name only with its ".exe"; Windows also
           // without it.
           Case{kAppPathsName + std::u16string(u" 登録 名"), quoted(recorder) + u" 登録 名"},
       }) {
    platform.startProgram(c.commandLine, WindowStyle::NormalWithFocus, {});
    // The program the shell started, before the next start.
    EXPECT_EQ(commandLog(1), utf8(c.started) + "\n") << utf8(c.commandLine);
    ::DeleteFileW(wide(commandLogPath));
  }
}

// The shell fills in %1 with a document's long name, where TEMP may be in
// its 8.3 form (GitHub's hosted runner): the tests' folders are named in
// their long form, or each comparison with %1 above fails there. Wine
// passes %1 as written, so this stands in for it: TMP set to the short form
// of a folder whose long name differs.
TEST(ScratchFolderTest, IsNamedInItsLongFormWhereTheTemporaryFolderIsGivenShort) {
  const ScratchFolder outer;
  const std::u16string longForm = outer / u"長い 名前 の 一時 フォルダー";
  makeFolder(longForm);
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      ::GetShortPathNameW(wide(longForm), buffer.data(), static_cast<DWORD>(buffer.size()));
  ASSERT_NE(length, 0u) << ::GetLastError();
  const std::u16string shortForm = fromWide(buffer.data(), length);
  if (shortForm == longForm) GTEST_SKIP() << "this volume keeps no short names";
  const ScopedVariable tmp(L"TMP", shortForm);
  const ScratchFolder inner;
  EXPECT_EQ(utf8(inner.path().substr(0, longForm.size() + 1)), utf8(longForm + u"\\"))
      << "TMP was " << utf8(shortForm);
}

// A stray program "予定.exe" beside "予定 表.<type>": CreateProcessW, given
// the document's path unquoted, would start it with "表.<type>" as its
// argument, and the document would not open; blanks before or after the
// path change nothing.
TEST_F(ShellNameTest, AnUnquotedDocumentPathOpensTheDocumentNotADecoyAtAShorterName) {
  const std::u16string document = scratch / u"起動 テスト\\予定 表" + kExtension;
  writeBytes(document, "memo\r\n");
  const std::u16string decoys[] = {scratch / u"起動 テスト\\予定.exe", scratch / u"起動.exe"};
  for (const std::u16string& decoy : decoys) copyFile(recorder, decoy);
  for (const auto& [before, after] : {std::pair{u"", u""}, {u" ", u""}, {u"\t", u""},
                                      {u"", u"\t"}, {u"", u"\u3000"}, {u"\u3000", u" "}}) {
    const std::u16string commandLine = std::u16string(before).append(document).append(after);
    SCOPED_TRACE(testing::Message() << "\"" << utf8(commandLine) << "\"");
    ::DeleteFileW(wide(commandLogPath));
    platform.startProgram(commandLine, WindowStyle::NormalWithFocus, {});
    EXPECT_EQ(commandLog(1), utf8(quoted(recorder) + u" " + quoted(document)) + "\n");
  }
  for (const std::u16string& decoy : decoys) {
    const std::u16string log = decoy.substr(0, decoy.size() - 4) + u".log";
    EXPECT_EQ(readBytes(log).value_or("(did not run)"), "(did not run)") << utf8(decoy);
  }
}

// Through the shell, with the variable's value and the folder in place: a
// document path with spaces, a URL with blanks, a relative document.
TEST_F(ShellNameTest, ExpandedRelativeAndUrlLinesOpenWhole) {
  const std::u16string folder = scratch / u"起動 テスト";
  const std::u16string document = folder + u"\\予定 表" + kExtension;
  writeBytes(document, "memo\r\n");
  const ScopedVariable variable(L"PERONTA_KIROKU", folder);
  const std::u16string url = kScheme + std::u16string(u":会議 の 件");
  struct Case {
    std::u16string commandLine;
    std::u16string started;
  };
  for (const Case& c : {
           Case{u"%PERONTA_KIROKU%\\予定 表" + std::u16string(kExtension),
                quoted(recorder) + u" " + quoted(document)},
           Case{url, quoted(recorder) + u" " + quoted(url)},
           Case{u".\\予定 表" + std::u16string(kExtension),
                quoted(recorder) + u" " + quoted(document)},
       }) {
    WindowsStartCalls calls;
    startCommandLine(c.commandLine, folder, nullptr, calls);
    EXPECT_EQ(commandLog(1), utf8(c.started) + "\n") << utf8(c.commandLine);
    ::DeleteFileW(wide(commandLogPath));
  }
}

TEST_F(StartProgramTest, WhatTheShellCannotOpenEitherFailsWithWindowsReason) {
  struct Case {
    std::u16string commandLine;
    DWORD error;
  };
  for (const Case& c : {
           Case{u"ない.xyz", ERROR_FILE_NOT_FOUND},
           Case{u"peronta-nai:予定 引数", ERROR_NO_ASSOCIATION},
       }) {
    try {
      platform.startProgram(c.commandLine, WindowStyle::NormalWithFocus, {});
      ADD_FAILURE() << utf8(c.commandLine) << " opened";
    } catch (const DialogFailure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::ProgramStartFailed) << kindName(failure.kind());
      for (const std::u16string& part :
           {u"コマンドライン: " + c.commandLine + u"\r\r",
            std::u16string(u"「ファイル名を指定して実行」と同じ方法で\r開こうとしましたが、開けませんでした。\r"),
            u"(エラー " + decimal(c.error) + u")"}) {
        EXPECT_NE(failure.message().find(part), std::u16string::npos)
            << "no \"" << utf8(part) << "\" in " << utf8(failure.message());
      }
    }
  }
}

// The recorder only in the real System32, as a 64-bit-only system program
// is. The 32-bit build sees SysWOW64 at that path under WOW64, and Wine
// redirects it as Windows does; the 64-bit build sees System32 itself.
class RealSystem32Test : public StartProgramTest {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (name.starts_with("In32BitBuild") && !kMayRunUnderWow64)
      GTEST_SKIP() << "a 64-bit build never runs under WOW64";
    if (name.starts_with("In64BitBuild") && kMayRunUnderWow64)
      GTEST_SKIP() << "a 32-bit build sees the real System32 only through WOW64";
    BOOL wow64 = FALSE;
    if (kMayRunUnderWow64 && (!::IsWow64Process(::GetCurrentProcess(), &wow64) || !wow64))
      GTEST_SKIP() << "no WOW64 here";
    wchar_t windows[MAX_PATH];
    const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::u16string folder = fromWide(windows, length);
    // Sysnative is how a 32-bit program reaches the real System32.
    placed_ = folder + (kMayRunUnderWow64 ? u"\\Sysnative\\" : u"\\System32\\") + kName + u".exe";
    removeAll();
    if (!::CopyFileW(wide(recorder), wide(placed_), TRUE)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "needs an elevated account: it puts a program into System32";
      FAIL() << "CopyFileW to " << utf8(placed_) << ": error " << error;
    }
  }
  void TearDown() override { removeAll(); }

  std::u16string systemFolder() const {
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    return fromWide(system, length);
  }

  static constexpr const char16_t* kName = u"peronta_system32_kiroku";

  // The recorder in System32, started by its full path and by its name.
  void startsBoth();

 private:
  // The recorder's logs go beside it as it sees itself, into
  // System32 as this program sees it: SysWOW64 for the 32-bit build.
  void removeAll() const {
    if (placed_.empty()) return;
    // The recorder may still be on its way out, its exe in use: nothing of
    // the test may stay in a System32.
    for (const std::u16string& path : {placed_, systemFolder() + u"\\" + kName + u".log",
                                       systemFolder() + u"\\" + kName + u".show.log"}) {
      waitUntil(
          [&] { return ::DeleteFileW(wide(path)) || ::GetLastError() == ERROR_FILE_NOT_FOUND; },
          3000);
    }
  }

  std::u16string placed_;
};

// Under Wine, with the 32-bit build's redirection on, both fail as on
// Windows; and the search that gives the shell the program after 740 finds
// nothing.
TEST_F(RealSystem32Test, In32BitBuildUnderWow64StartsByFullPathOrByName) { startsBoth(); }

TEST_F(RealSystem32Test, In64BitBuildStartsByFullPathOrByName) { startsBoth(); }

void RealSystem32Test::startsBoth() {
  EXPECT_EQ(utf8(WindowsStartCalls().findProgram(kName).value_or(u"(none)")),
            utf8(systemFolder() + u"\\" + kName + u".exe"));
  const std::u16string log = systemFolder() + u"\\" + kName + u".log";
  for (const std::u16string& commandLine : {
           systemFolder() + u"\\" + kName + u".exe フル パス",
           kName + std::u16string(u".exe 名前 だけ"),
       }) {
    try {
      platform.startProgram(commandLine, WindowStyle::NormalWithFocus, {});
    } catch (const DialogFailure& failure) {
      ADD_FAILURE() << utf8(failure.message());
      continue;
    }
    std::optional<std::string> logged;
    // The file exists a moment before its line is in it.
    waitUntil([&] { return (logged = readBytes(log)) && logged->ends_with('\n'); });
    EXPECT_EQ(logged.value_or("(no log)"), utf8(commandLine) + "\n");
    ::DeleteFileW(wide(log));
  }
}

// What startProgram raised, and how long it took to.
struct StartFailure {
  FailureKind kind;
  std::u16string message;
  ULONGLONG milliseconds;
};

std::optional<StartFailure> startFailure(TestPlatform& platform,
                                         const std::u16string& commandLine) {
  const ULONGLONG started = ::GetTickCount64();
  try {
    platform.startProgram(commandLine, WindowStyle::NormalWithFocus, {});
  } catch (const DialogFailure& failure) {
    return StartFailure{failure.kind(), failure.message(), ::GetTickCount64() - started};
  }
  return std::nullopt;
}

// `length` characters naming no program, with a space every other one: each
// space is one more name the system would try.
std::u16string spacedCommandLine(std::size_t length) {
  std::u16string text = u"存在しないプログラム.exe";
  while (text.size() < length) text += u" a";
  text.resize(length);
  return text;
}

// The quote of a failure message: the command line's head and "…", never the
// whole of a long one.
std::u16string quoteOfLong(const std::u16string& commandLine) {
  return quotedLines(u"コマンドライン: ", commandLine.substr(0, kQuotedCommandLineLength) + u"…");
}

// A message that reads at a glance: a quote of about 300 characters and a
// few lines around it.
constexpr std::size_t kShortMessage = 500;

TEST_F(StartProgramTest, LongestCommandLineIsHandedToTheSystem) {
  // Quoted, so the system tries this one name only.
  std::u16string commandLine = quoted(scratch / u"起動 テスト\\ない プログラム.exe") + u" ";
  commandLine.resize(32766, u'x');
  const std::optional<StartFailure> failure = startFailure(platform, commandLine);
  ASSERT_TRUE(failure) << "a missing program started";
  EXPECT_EQ(failure->kind, FailureKind::ProgramStartFailed) << kindName(failure->kind);
  const std::u16string& message = failure->message;
  EXPECT_EQ(message.find(u"長すぎ"), std::u16string::npos) << utf8(message);
  // The system's own answer, so the system was asked.
  EXPECT_NE(message.find(u"(エラー "), std::u16string::npos) << utf8(message);
  EXPECT_NE(message.find(quoteOfLong(commandLine)), std::u16string::npos) << utf8(message);
  EXPECT_LT(message.size(), kShortMessage) << utf8(message);
}

// Handed to the system, each of these would take a minute or more to fail.
TEST_F(StartProgramTest, TooLongCommandLineFailsAtOnceSayingHowLong) {
  struct TooLong {
    std::size_t length;
    std::u16string shownLength;
  };
  for (const TooLong& c : {TooLong{32767, u"32,767"}, TooLong{200000, u"200,000"}}) {
    const std::u16string commandLine = spacedCommandLine(c.length);
    const std::optional<StartFailure> failure = startFailure(platform, commandLine);
    ASSERT_TRUE(failure) << c.length << " characters started";
    EXPECT_EQ(failure->kind, FailureKind::ProgramStartFailed) << kindName(failure->kind);
    EXPECT_LT(failure->milliseconds, 1000u) << c.length << " characters";
    const std::u16string& message = failure->message;
    for (const std::u16string& part : {std::u16string(u"長すぎます"), c.shownLength,
                                       std::u16string(u"32,766 文字"), quoteOfLong(commandLine)}) {
      EXPECT_NE(message.find(part), std::u16string::npos)
          << c.length << " characters: no \"" << utf8(part) << "\" in " << utf8(message);
    }
    EXPECT_LT(message.size(), kShortMessage) << utf8(message);
  }
}

}  // namespace
