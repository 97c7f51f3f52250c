// Tests of the program start against a stand-in for the system's calls.
// What program start does with each answer of the system, with a stand-in
// for CreateProcessW, ShellExecuteExW and what they look up: Wine has no
// UAC, so it never answers 740 or 1223, it answers a folder with "not found"
// where Windows may say "access denied", and a test cannot choose whether it
// runs under WOW64.
#include "platform/program_start.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_layout.h"
#include "platform/system_error.h"
#include "test_support.h"

namespace {

constexpr DWORD kStartedProcess = 4321;
const HWND kOwner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
const std::u16string kShellFailed =
    u"「ファイル名を指定して実行」と同じ方法で\r開こうとしましたが、開けませんでした。";

// What the shell was asked.
struct ShellRequest {
  ULONG mask;
  const wchar_t* verb;
  std::u16string file;
  std::optional<std::u16string> parameters;
  int show;
  HWND owner;
  std::optional<std::u16string> directory;
};

std::u16string lowerAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

// Answers as told, and records every call in order.
class FakeStartCalls final : public StartCalls {
 public:
  DWORD createError = ERROR_FILE_NOT_FOUND;  // ERROR_SUCCESS: the program starts
  bool shellOpens = true;
  DWORD shellError = ERROR_SUCCESS;
  INT_PTR shellResult = 42;  // hInstApp: over 32 when the shell opened it
  // What Windows' choice of a program answers.
  HRESULT choice = S_OK;
  std::size_t boxLines = 60;  // what the screen holds
  std::map<std::u16string, std::u16string> environment;  // names in lower case
  bool wow64 = false;
  int wow64Asked = 0;
  std::map<std::u16string, std::u16string> programs;  // bare name: where it is
  bool folderEnters = true;  // false: as Windows refuses a folder of MAX_PATH or more

  std::vector<std::string> calls;  // "create", "allow <id>", "shell", "choice"
  std::vector<std::u16string> created;
  std::vector<ShellRequest> shellRequests;
  std::vector<std::u16string> searched;        // the names findProgram was asked
  std::vector<std::u16string> chosenFor;       // the files the choice was offered for
  std::vector<std::u16string> currentFolders;  // at each create and shell call

  std::optional<std::u16string> environmentVariable(const std::u16string& name) override {
    const auto found = environment.find(lowerAscii(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }

  bool underWow64() override {
    ++wow64Asked;
    return wow64;
  }

  // The real file system, where the tests' files are.
  PathKind pathKind(const std::u16string& path) override {
    return WindowsStartCalls().pathKind(path);
  }
  std::u16string reachablePath(const std::u16string& path) override {
    return WindowsStartCalls().reachablePath(path);
  }

  std::optional<std::u16string> findProgram(const std::u16string& name) override {
    searched.push_back(name);
    const auto found = programs.find(name);
    if (found == programs.end()) return std::nullopt;
    return found->second;
  }

  bool createProcess(wchar_t* commandLine, STARTUPINFOW&, DWORD& processId, DWORD& error) override {
    calls.push_back("create");
    currentFolders.push_back(currentFolder());
    created.push_back(fromWide(commandLine, wcslen(commandLine)));
    if (createError != ERROR_SUCCESS) {
      error = createError;
      return false;
    }
    processId = kStartedProcess;
    return true;
  }

  bool enterFolder(const std::u16string& folder) override {
    return folderEnters && ::SetCurrentDirectoryW(wide(folder));
  }

  void allowSetForegroundWindow(DWORD processId) override {
    calls.push_back(processId == ASFW_ANY ? "allow any" : "allow " + std::to_string(processId));
  }

  bool shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) override {
    calls.push_back("shell");
    currentFolders.push_back(currentFolder());
    auto text = [](const wchar_t* given) {
      return given ? std::optional(fromWide(given, wcslen(given))) : std::nullopt;
    };
    shellRequests.push_back({request.fMask, request.lpVerb, *text(request.lpFile),
                             text(request.lpParameters), request.nShow, request.hwnd,
                             text(request.lpDirectory)});
    request.hInstApp = reinterpret_cast<HINSTANCE>(shellResult);
    error = shellError;
    return shellOpens;
  }

  HRESULT openWith(HWND owner, const std::u16string& file) override {
    calls.push_back("choice");
    EXPECT_EQ(owner, kOwner);
    chosenFor.push_back(file);
    return choice;
  }

  std::size_t messageBoxLines() override { return boxLines; }
};

// The failure's message, or nothing when the start returned.
std::optional<std::u16string> failureOf(const std::u16string& commandLine, StartCalls& calls,
                                        const std::u16string& folder = {}) {
  try {
    startCommandLine(commandLine, folder, kOwner, calls);
  } catch (const DialogFailure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::ProgramStartFailed) << kindName(failure.kind());
    return failure.message();
  }
  return std::nullopt;
}

std::u16string errorCode(DWORD error) { return u"(エラー " + decimal(error) + u")"; }

bool holds(const std::u16string& text, const std::u16string& part) {
  return text.find(part) != std::u16string::npos;
}

// Starts `commandLine` with `calls` and checks that the shell was asked
// once, to open `file` with `parameters`, and the start returned; or, with
// no `file`, that the start failed with CreateProcessW's error, quoting the
// line, and never asked the shell. CreateProcessW was given `created`, or
// the line as it stands.
void expectStart(FakeStartCalls& calls, const std::u16string& commandLine,
                 const std::optional<std::u16string>& file,
                 const std::optional<std::u16string>& parameters = std::nullopt,
                 const std::optional<std::vector<std::u16string>>& created = std::nullopt) {
  SCOPED_TRACE(utf8(commandLine) + " after error " + std::to_string(calls.createError));
  const std::optional<std::u16string> failure = failureOf(commandLine, calls);
  EXPECT_EQ(calls.created, created.value_or(std::vector<std::u16string>{commandLine}));
  if (file) {
    EXPECT_FALSE(failure) << utf8(failure.value_or(u""));
    ASSERT_EQ(calls.shellRequests.size(), 1u);
    EXPECT_EQ(utf8(calls.shellRequests[0].file), utf8(*file));
    EXPECT_EQ(calls.shellRequests[0].parameters, parameters);
    return;
  }
  ASSERT_TRUE(failure) << "it started";
  EXPECT_EQ(calls.shellRequests.size(), 0u) << "it went to the shell";
  for (const std::u16string& part :
       {quotedLines(u"コマンドライン: ", commandLine) + u"\r\r", errorCode(calls.createError)})
    EXPECT_TRUE(holds(*failure, part)) << "no \"" << utf8(part) << "\" in " << utf8(*failure);
  EXPECT_FALSE(holds(*failure, kShellFailed)) << utf8(*failure);
}

TEST(ProgramStartTest, FailuresThatNameNoProgramOrNeedElevationGoToTheShell) {
  struct Case {
    DWORD error;
    bool toShell;
  };
  for (const Case& c : {
           Case{ERROR_FILE_NOT_FOUND, true},      // an App Paths name, a URL under Wine
           Case{ERROR_PATH_NOT_FOUND, true},      // a path into a missing folder
           Case{ERROR_INVALID_NAME, true},        // a URL under Windows
           Case{ERROR_BAD_PATHNAME, true},        //
           Case{ERROR_BAD_EXE_FORMAT, true},      // a document
           Case{ERROR_ELEVATION_REQUIRED, true},  // regedit.exe under UAC
           Case{ERROR_ACCESS_DENIED, false},      // of a line that names nothing that exists
           Case{ERROR_NOT_ENOUGH_MEMORY, false},  //
           Case{ERROR_EXE_MACHINE_TYPE_MISMATCH, false},  // a program for another machine
           Case{ERROR_ACCESS_DISABLED_BY_POLICY, false},  //
       }) {
    FakeStartCalls calls;
    calls.createError = c.error;
    if (c.toShell)
      expectStart(calls, u"excel /x", u"excel", u"/x");
    else
      expectStart(calls, u"excel /x", std::nullopt);
  }
}

// A scratch folder and a document in it, both with spaces in their names.
class ExistingThingsTest : public testing::Test {
 protected:
  ExistingThingsTest() {
    makeFolder(folder);
    writeBytes(document, "memo\r\n");
  }

  ScratchFolder scratch;
  const std::u16string folder = scratch / u"開く フォルダー";
  const std::u16string document = scratch / u"開く フォルダー\\予定 表.txt";
};

// Windows may answer a folder or a document with access denied.
TEST_F(ExistingThingsTest, ALineThatNamesAnExistingFileOrFolderGoesToTheShellWhateverTheError) {
  struct Case {
    std::u16string commandLine;
    std::optional<std::u16string> file;  // none: no shell, the failure
    std::optional<std::vector<std::u16string>> created = std::nullopt;  // none: the line
  };
  for (const Case& c : {
           // A folder is no program; a whole path is tried whole.
           Case{folder, folder, std::vector<std::u16string>{}},
           Case{document, document, std::vector{u"\"" + document + u"\""}},
           Case{u"\"" + folder + u"\"", folder},
           Case{u"\"" + document + u"\"", document},
           Case{u"\"" + folder + u"\" 引数", std::nullopt},
           Case{scratch / u"ない フォルダー", std::nullopt},
       }) {
    FakeStartCalls calls;
    calls.createError = ERROR_ACCESS_DENIED;
    expectStart(calls, c.commandLine, c.file, std::nullopt, c.created);
  }
}

TEST_F(ExistingThingsTest, TheShellGetsOneNameAndTheRestAsItsParameters) {
  struct Case {
    std::u16string commandLine;
    std::optional<std::u16string> file;  // none: no shell, the failure
    std::optional<std::u16string> parameters;
    std::optional<std::vector<std::u16string>> created = std::nullopt;  // none: the line
  };
  for (const Case& c : {
           // Whole, since it exists, however many spaces it holds.
           Case{document, document, std::nullopt, std::vector{u"\"" + document + u"\""}},
           Case{u"\"C:\\ない フォルダー\\予定 表.txt\"   /p  q ",
                u"C:\\ない フォルダー\\予定 表.txt", u"/p  q "},
           Case{u"  \texcel \t /x", u"excel", u"/x"},
           Case{u"excel", u"excel", std::nullopt},
           Case{u"https://www.example.jp/", u"https://www.example.jp/", std::nullopt},
           Case{u"予定.txt\t引数", u"予定.txt", u"引数"},
           Case{u"\"C:\\閉じていない 引用", u"C:\\閉じていない 引用", std::nullopt},
           // Missing, so the first word alone: no search over the spaces.
           Case{document + u" 引数", document.substr(0, document.find(u' ')),
                document.substr(document.find(u' ') + 1) + u" 引数"},
           Case{u"C:\\ない\\a b c d e f g h i j", u"C:\\ない\\a", u"b c d e f g h i j"},
           // An empty name: the shell would open the current folder.
           Case{u"\"\" 引数", std::nullopt, std::nullopt},
       }) {
    FakeStartCalls calls;
    expectStart(calls, c.commandLine, c.file, c.parameters, c.created);
  }
}

// CreateProcessW, given a path with blanks unquoted, tries each shorter
// name that ends at a blank first: "C:\…\開く.exe" before the program, a
// stray "予定.exe" before "予定 表.txt". A line whose whole text names an
// existing file gets it alone, in quotes; a folder is no program, and goes
// to the shell without it.
TEST_F(ExistingThingsTest, AWholeLineThatNamesAnExistingFileIsThatFileAndNoShorterName) {
  const std::u16string program = folder + u"\\記録 する.exe";
  writeBytes(program, "MZ");
  // Relative, as the scratch folder's own path holds blanks.
  writeBytes(scratch / u"予定.txt", "memo\r\n");
  makeFolder(scratch / u"フォルダー");
  const auto quoted = [](const std::u16string& path) { return u"\"" + path + u"\""; };
  struct Case {
    std::u16string commandLine;
    DWORD createError;
    std::vector<std::u16string> created;
    std::optional<std::u16string> shellFile;  // none: the shell is not asked
    std::u16string programFolder = {};
    bool folderEnters = true;
  };
  for (const Case& c : {
           Case{program, ERROR_SUCCESS, {quoted(program)}, std::nullopt},
           // A document: CreateProcessW says it is no program.
           Case{document, ERROR_BAD_EXE_FORMAT, {quoted(document)}, document},
           Case{program, ERROR_ELEVATION_REQUIRED, {quoted(program)}, program},
           Case{folder, ERROR_SUCCESS, {}, folder},
           // Blanks before or after it, which nobody sees: the same.
           Case{u" " + program + u"\u3000", ERROR_SUCCESS, {quoted(program)}, std::nullopt},
           Case{u"\t" + document, ERROR_BAD_EXE_FORMAT, {quoted(document)}, document},
           Case{u" " + folder, ERROR_SUCCESS, {}, folder},
           Case{folder + u"\u3000", ERROR_SUCCESS, {}, folder},
           Case{u"フォルダー", ERROR_SUCCESS, {}, u"フォルダー", scratch.path()},
           // Without a blank there is one name to try: as written.
           Case{u"予定.txt", ERROR_BAD_EXE_FORMAT, {u"予定.txt"}, u"予定.txt", scratch.path()},
           // Not a whole path: as written.
           Case{program + u" 引数", ERROR_SUCCESS, {program + u" 引数"}, std::nullopt},
           Case{u"%KIROKU%\\開く フォルダー\\記録 する.exe", ERROR_SUCCESS, {quoted(program)},
                std::nullopt},
           Case{u".\\開く フォルダー\\記録 する.exe", ERROR_SUCCESS,
                {u"\".\\開く フォルダー\\記録 する.exe\""}, std::nullopt, scratch.path()},
           // From the program's folder where it cannot be entered.
           Case{u"開く フォルダー\\記録 する.exe", ERROR_SUCCESS, {quoted(program)}, std::nullopt,
                scratch.path(), false},
           Case{u"記録 する.exe", ERROR_SUCCESS, {quoted(program)}, std::nullopt, folder, false},
           Case{u"開く フォルダー", ERROR_SUCCESS, {}, folder, scratch.path(), false},
       }) {
    SCOPED_TRACE(utf8(c.commandLine) + " after error " + std::to_string(c.createError));
    FakeStartCalls calls;
    calls.createError = c.createError;
    calls.folderEnters = c.folderEnters;
    calls.environment[u"kiroku"] = scratch.path();
    const std::optional<std::u16string> failure = failureOf(c.commandLine, calls, c.programFolder);
    EXPECT_FALSE(failure) << utf8(failure.value_or(u""));
    ASSERT_EQ(calls.created.size(), c.created.size());
    for (std::size_t i = 0; i < c.created.size(); ++i)
      EXPECT_EQ(utf8(calls.created[i]), utf8(c.created[i]));
    ASSERT_EQ(calls.shellRequests.size(), c.shellFile ? 1u : 0u);
    if (!c.shellFile) continue;
    EXPECT_EQ(utf8(calls.shellRequests[0].file), utf8(*c.shellFile));
    EXPECT_EQ(calls.shellRequests[0].parameters, std::nullopt);
  }
}

// With SEE_MASK_FLAG_NO_UI the shell answers "no association" where the Run
// box offers Windows' choice of a program for the document. The box comes
// where the choice is refused, with the reason the document did not open and
// what to write instead. Windows 10 and 11 show the choice in a process of
// their own and never say whether the user chose: only the older dialog
// answers that it was closed.
TEST_F(ExistingThingsTest, ADocumentThatNoProgramOpensOffersWindowsChoiceOfAProgram) {
  const std::u16string shortcut = scratch / u"開く フォルダー\\予定 表.lnk";
  writeBytes(shortcut, "L");
  const std::u16string writeTheProgram = u"開くプログラムを前に書いてください。";
  struct Case {
    const char* what;
    std::u16string commandLine;
    DWORD shellError;  // of the default verb
    HRESULT choice;
    bool offered;      // the choice was offered
    DWORD reported;    // ERROR_SUCCESS: returns
    bool advised = false;  // to write the program in front
  };
  for (const Case& c : {
           Case{"a program chosen", document, ERROR_NO_ASSOCIATION, S_OK, true, ERROR_SUCCESS},
           Case{"the choice closed", document, ERROR_NO_ASSOCIATION,
                HRESULT_FROM_WIN32(ERROR_CANCELLED), true, ERROR_SUCCESS},
           Case{"the choice refused", document, ERROR_NO_ASSOCIATION, E_ACCESSDENIED, true,
                ERROR_NO_ASSOCIATION, true},
           Case{"the choice not there (Wine)", document, ERROR_NO_ASSOCIATION, E_NOTIMPL, true,
                ERROR_NO_ASSOCIATION, true},
           // Only a document that exists, opened alone.
           Case{"a URL", u"peronta-nai:予定", ERROR_NO_ASSOCIATION, S_OK, false,
                ERROR_NO_ASSOCIATION},
           Case{"a document with parameters", u"\"" + document + u"\" /p", ERROR_NO_ASSOCIATION,
                S_OK, false, ERROR_NO_ASSOCIATION},
           Case{"a folder", folder, ERROR_NO_ASSOCIATION, S_OK, false, ERROR_NO_ASSOCIATION},
           Case{"a shortcut", shortcut, ERROR_NO_ASSOCIATION, S_OK, false, ERROR_NO_ASSOCIATION},
           Case{"another error", document, ERROR_ACCESS_DENIED, S_OK, false, ERROR_ACCESS_DENIED},
       }) {
    SCOPED_TRACE(c.what);
    FakeStartCalls calls;
    calls.createError = ERROR_BAD_EXE_FORMAT;
    calls.shellOpens = false;
    calls.shellError = c.shellError;
    calls.shellResult = c.shellError == ERROR_NO_ASSOCIATION ? SE_ERR_NOASSOC : SE_ERR_ACCESSDENIED;
    calls.choice = c.choice;
    const std::optional<std::u16string> failure = failureOf(c.commandLine, calls);
    ASSERT_EQ(calls.shellRequests.size(), 1u);
    const std::u16string opened = calls.shellRequests[0].file;
    EXPECT_EQ(calls.chosenFor, c.offered ? std::vector{opened} : std::vector<std::u16string>{});
    if (c.reported == ERROR_SUCCESS) {
      EXPECT_FALSE(failure) << utf8(failure.value_or(u""));
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_TRUE(holds(*failure, kShellFailed + u"\r")) << utf8(*failure);
    EXPECT_TRUE(holds(*failure, errorCode(c.reported))) << utf8(*failure);
    EXPECT_EQ(holds(*failure, writeTheProgram), c.advised) << utf8(*failure);
  }
}

TEST(ProgramStartTest, WhatTheShellAnswers) {
  struct Case {
    const char* what;
    bool opens;
    DWORD error;
    INT_PTR result;
    DWORD reported;  // ERROR_SUCCESS: returns, as when it opened
  };
  for (const Case& c : {
           Case{"opened", true, ERROR_SUCCESS, 42, ERROR_SUCCESS},
           Case{"elevation declined", false, ERROR_CANCELLED, SE_ERR_ACCESSDENIED, ERROR_SUCCESS},
           Case{"not found", false, ERROR_FILE_NOT_FOUND, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
           Case{"access denied", false, ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED,
                ERROR_ACCESS_DENIED},
           Case{"no association", false, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC,
                ERROR_NO_ASSOCIATION},
           // Wine's answer for a scheme that nothing is registered for.
           Case{"no association, Wine", false, ERROR_FILE_NOT_FOUND, SE_ERR_NOASSOC,
                ERROR_NO_ASSOCIATION},
           Case{"no error left", false, ERROR_SUCCESS, SE_ERR_DDEFAIL, ERROR_DDE_FAIL},
       }) {
    FakeStartCalls calls;
    calls.createError = ERROR_ELEVATION_REQUIRED;
    calls.shellOpens = c.opens;
    calls.shellError = c.error;
    calls.shellResult = c.result;
    const std::optional<std::u16string> failure = failureOf(u"regedit.exe", calls);
    EXPECT_EQ(calls.shellRequests.size(), 1u) << c.what;
    if (c.reported == ERROR_SUCCESS) {
      EXPECT_FALSE(failure) << c.what << ": " << utf8(failure.value_or(u""));
      continue;
    }
    ASSERT_TRUE(failure) << c.what;
    for (const std::u16string& part : {std::u16string(u"プログラムを起動できません。\r\r"),
                                       std::u16string(u"コマンドライン: regedit.exe\r\r"),
                                       kShellFailed + u"\r", errorCode(c.reported)}) {
      EXPECT_TRUE(holds(*failure, part))
          << c.what << ": no \"" << utf8(part) << "\" in " << utf8(*failure);
    }
  }
}

TEST(ProgramStartTest, TheShellOpensWithTheDefaultVerbNoUiOfItsOwnAndGivesAwayTheFocus) {
  FakeStartCalls calls;
  calls.createError = ERROR_ELEVATION_REQUIRED;
  ASSERT_FALSE(failureOf(u"regedit.exe /m", calls));
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"create", "allow any", "shell"}));
  ASSERT_EQ(calls.shellRequests.size(), 1u);
  const ShellRequest& request = calls.shellRequests[0];
  EXPECT_EQ(request.mask, static_cast<ULONG>(SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC));
  EXPECT_EQ(request.verb, nullptr);
  EXPECT_EQ(request.show, SW_SHOWNORMAL);
  EXPECT_EQ(request.owner, kOwner);

  FakeStartCalls started;
  started.createError = ERROR_SUCCESS;
  ASSERT_FALSE(failureOf(u"regedit.exe /m", started));
  EXPECT_EQ(started.calls,
            (std::vector<std::string>{"create", "allow " + std::to_string(kStartedProcess)}));
}

// What the screen holds: a box of that many lines in the message font, with
// six more for its caption, margins and button (Wine's take about 75
// pixels with a line of 13), fits the work area.
TEST(ProgramStartTest, ABoxHoldsWhatTheScreensWorkAreaHolds) {
  RECT workArea{};
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0));
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  HDC screen = ::GetDC(nullptr);
  HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);
  const HGDIOBJ previous = ::SelectObject(screen, font);
  TEXTMETRICW text{};
  ::GetTextMetricsW(screen, &text);
  ::SelectObject(screen, previous);
  ::DeleteObject(font);
  ::ReleaseDC(nullptr, screen);
  ASSERT_GT(text.tmHeight, 0);

  const std::size_t lines = WindowsStartCalls().messageBoxLines();
  EXPECT_GE(lines, 16u);
  EXPECT_LE((lines + 6) * static_cast<std::size_t>(text.tmHeight + text.tmExternalLeading),
            static_cast<std::size_t>(workArea.bottom - workArea.top))
      << lines << " lines of " << text.tmHeight << " pixels";
}

TEST(ProgramStartTest, AnEmptyOrTooLongLineAsksTheSystemNothing) {
  for (const std::u16string& commandLine :
       {std::u16string(), std::u16string(kLongestCommandLine + 1, u'a'),
        std::u16string(kLongestCommandLine + 1, u' ')}) {
    FakeStartCalls calls;
    EXPECT_TRUE(failureOf(commandLine, calls)) << commandLine.size() << " characters";
    EXPECT_EQ(calls.calls, std::vector<std::string>{}) << commandLine.size() << " characters";
  }
}

// Blanks alone would only be "not found" from the system.
TEST(ProgramStartTest, ABlankLineGetsTheEmptyLinesMessageAndAsksTheSystemNothing) {
  for (const std::u16string& commandLine :
       {std::u16string(), std::u16string(u" "), std::u16string(u"   "), std::u16string(u" \t "),
        std::u16string(u"\t"), std::u16string(u"\u3000"), std::u16string(u" \u3000\t\u3000")}) {
    FakeStartCalls calls;
    const std::optional<std::u16string> failure = failureOf(commandLine, calls);
    ASSERT_TRUE(failure) << "\"" << utf8(commandLine) << "\" started";
    EXPECT_EQ(utf8(*failure),
              utf8(u"プログラムを起動できません。\r\r選んだ項目のコマンドラインが空です。"));
    EXPECT_EQ(calls.calls, std::vector<std::string>{}) << "\"" << utf8(commandLine) << "\"";
  }
}

// A line, and what the shell is asked to open for it.
struct OpensAs {
  std::u16string commandLine;
  std::u16string file;
  std::optional<std::u16string> parameters;
};

TEST_F(ExistingThingsTest, TheLengthTheExistingThingAndTheSplitAreOfTheExpandedLine) {
  for (const OpensAs& c : {
           OpensAs{u"%KIROKU%\\開く フォルダー\\予定 表.txt", document, std::nullopt},
           OpensAs{u"%KIROKU%\\開く フォルダー", folder, std::nullopt},
           OpensAs{u"%KIROKU%\\ない フォルダー\\予定 表.txt",
                   scratch.path().substr(0, scratch.path().find(u' ')),
                   scratch.path().substr(scratch.path().find(u' ') + 1) +
                       u"\\ない フォルダー\\予定 表.txt"},
       }) {
    FakeStartCalls calls;
    calls.environment[u"kiroku"] = scratch.path();
    ASSERT_EQ(scratch.path().find(u'%'), std::u16string::npos);
    const std::optional<std::u16string> failure = failureOf(c.commandLine, calls);
    EXPECT_FALSE(failure) << utf8(failure.value_or(u""));
    ASSERT_EQ(calls.shellRequests.size(), 1u) << utf8(c.commandLine);
    EXPECT_EQ(utf8(calls.shellRequests[0].file), utf8(c.file));
    EXPECT_EQ(calls.shellRequests[0].parameters, c.parameters) << utf8(c.commandLine);
  }

  FakeStartCalls calls;
  calls.environment[u"long"] = std::u16string(kLongestCommandLine, u'x');
  const std::optional<std::u16string> failure = failureOf(u"a%LONG%", calls);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(holds(*failure, u"(32,767 文字)")) << utf8(*failure);
  EXPECT_EQ(calls.calls, std::vector<std::string>{});
}

// A 32-bit shell would search a bare name again in SysWOW64, and what it
// starts after the prompt is the 64-bit view's file of that path.
TEST(ProgramStartTest, AfterElevationTheShellGetsTheFullPathOfABareName) {
  struct Case {
    DWORD error;
    std::u16string commandLine;
    std::u16string file;
    std::optional<std::u16string> parameters;
    std::vector<std::u16string> searched;
  };
  const std::u16string regedit = u"C:\\Windows\\regedit.exe";
  for (const Case& c : {
           Case{ERROR_ELEVATION_REQUIRED, u"regedit.exe", regedit, std::nullopt, {u"regedit.exe"}},
           Case{ERROR_ELEVATION_REQUIRED,
                u"regedit  /m \"a b\"",
                regedit,
                u"/m \"a b\"",
                {u"regedit"}},
           Case{ERROR_ELEVATION_REQUIRED, u"\"regedit\" /m", regedit, u"/m", {u"regedit"}},
           // Named by its path: as written.
           Case{ERROR_ELEVATION_REQUIRED, u"C:\\Windows\\regedit.exe /m", regedit, u"/m", {}},
           Case{ERROR_ELEVATION_REQUIRED, u".\\regedit.exe", u".\\regedit.exe", std::nullopt, {}},
           Case{ERROR_ELEVATION_REQUIRED, u"C:regedit.exe", u"C:regedit.exe", std::nullopt, {}},
           // Nowhere to be found: the shell may still know it.
           Case{ERROR_ELEVATION_REQUIRED, u"ない.exe /m", u"ない.exe", u"/m", {u"ない.exe"}},
           // Only after 740: other names are the shell's to find.
           Case{ERROR_FILE_NOT_FOUND, u"regedit /m", u"regedit", u"/m", {}},
       }) {
    FakeStartCalls calls;
    calls.createError = c.error;
    calls.programs = {{u"regedit.exe", regedit}, {u"regedit", regedit}};
    const std::optional<std::u16string> failure = failureOf(c.commandLine, calls);
    EXPECT_FALSE(failure) << utf8(failure.value_or(u""));
    ASSERT_EQ(calls.shellRequests.size(), 1u) << utf8(c.commandLine);
    EXPECT_EQ(utf8(calls.shellRequests[0].file), utf8(c.file)) << utf8(c.commandLine);
    EXPECT_EQ(calls.shellRequests[0].parameters, c.parameters) << utf8(c.commandLine);
    EXPECT_EQ(calls.searched, c.searched) << utf8(c.commandLine);
  }
}

// CreateProcessW takes a relative program path from the caller's current
// folder, so the program's folder has to be the current one, not only the
// started program's.
TEST_F(ExistingThingsTest, TheLineStartsInTheGivenFolderWhichIsLeftAfterwards) {
  const std::u16string before = currentFolder();
  ASSERT_NE(before, scratch.path());
  FakeStartCalls calls;
  // Exists only from the scratch folder, so it goes to the shell whole.
  const std::u16string relative = u".\\開く フォルダー\\予定 表.txt";
  ASSERT_FALSE(failureOf(relative, calls, scratch.path()));
  EXPECT_EQ(calls.currentFolders, (std::vector<std::u16string>{scratch.path(), scratch.path()}));
  ASSERT_EQ(calls.shellRequests.size(), 1u);
  EXPECT_EQ(utf8(calls.shellRequests[0].file), utf8(relative));
  EXPECT_EQ(calls.shellRequests[0].directory, scratch.path());
  EXPECT_EQ(currentFolder(), before);

  FakeStartCalls failing;
  failing.createError = ERROR_ACCESS_DENIED;
  EXPECT_TRUE(failureOf(u"..\\ない.exe", failing, scratch.path()));
  EXPECT_EQ(failing.currentFolders, std::vector<std::u16string>{scratch.path()});
  EXPECT_EQ(currentFolder(), before) << "a failure left the folder changed";
}

// Windows enters no folder of MAX_PATH characters or more without a
// long-path manifest; a relative program path still means the program's
// folder, which it gets in front, in the "\\?\" form such a path needs.
TEST(ProgramStartTest, WhereTheFolderCannotBeEnteredARelativeProgramGetsTheFolderInFront) {
  const std::u16string outer = u"C:\\" + std::u16string(150, u'a');
  const std::u16string folder = outer + u"\\" + std::u16string(150, u'b');
  const std::u16string inFolder = u"\"\\\\?\\" + folder;
  struct Case {
    std::u16string commandLine;
    std::u16string started;
  };
  for (const Case& c : {
           Case{u".\\tools\\x.exe /a", inFolder + u"\\tools\\x.exe\" /a"},
           Case{u"  tools\\x.exe", u"  " + inFolder + u"\\tools\\x.exe\""},
           Case{u"\"..\\予定 表\\x.exe\" 引数", u"\"\\\\?\\" + outer + u"\\予定 表\\x.exe\" 引数"},
           // Searched for, the program's folder first; or named from a drive
           // or a root; or no path.
           Case{u"notepad.exe .\\a.txt", u"notepad.exe .\\a.txt"},
           Case{u"\"C:\\a b\\c.exe\" x", u"\"C:\\a b\\c.exe\" x"},
           Case{u"\\x.exe", u"\\x.exe"},
           // From the root too when written with "/", as Windows takes it.
           Case{u"/Windows/notepad.exe /a", u"/Windows/notepad.exe /a"},
           Case{u"\"/ツール/x y.exe\" 引数", u"\"/ツール/x y.exe\" 引数"},
           Case{u"C:x.exe", u"C:x.exe"},
           Case{u"https://www.example.jp/", u"https://www.example.jp/"},
       }) {
    FakeStartCalls calls;
    calls.createError = ERROR_SUCCESS;
    calls.folderEnters = false;
    EXPECT_FALSE(failureOf(c.commandLine, calls, folder)) << utf8(c.commandLine);
    EXPECT_EQ(utf8(calls.created.empty() ? u"(none)" : calls.created[0]), utf8(c.started));
  }

  // Short, as when the folder has gone meanwhile: the plain form.
  FakeStartCalls calls;
  calls.createError = ERROR_SUCCESS;
  calls.folderEnters = false;
  EXPECT_FALSE(failureOf(u"tools\\x.exe", calls, u"C:\\ペロンタ"));
  EXPECT_EQ(calls.created, std::vector<std::u16string>{u"\"C:\\ペロンタ\\tools\\x.exe\""});
}

// Where long paths are enabled (GitHub's hosted runner), a Data.txt and the
// program may lie in a folder of MAX_PATH characters or more. The program,
// not long-path aware, enters no such folder, and a relative program gets
// it in front in the "\\?\" form; given no lpApplicationName,
// CreateProcessW takes a program's name of MAX_PATH characters at most
// ("CreateProcessW"), and a current folder past MAX_PATH makes it refuse
// any start ("SetCurrentDirectory"). Which error Windows gives then is not
// verified: each refusal, straight away or once the shell refused too, ends
// in the box with the line and Windows' reason, never in nothing.
TEST(ProgramStartTest, AStartRefusedInAFolderPastMaxPathEndsInTheBoxWithItsReason) {
  const std::u16string folder = u"C:\\" + std::u16string(150, u'a') + u"\\" +
                                std::u16string(150, u'b');
  struct Case {
    const char* what;
    std::u16string commandLine;
    DWORD createError;
    DWORD shellError;  // ERROR_SUCCESS: the shell is not asked
    DWORD reported;
  };
  for (const Case& c : {
           Case{"a relative program's name too long", u"tools\\x.exe /a",
                ERROR_FILENAME_EXCED_RANGE, ERROR_SUCCESS, ERROR_FILENAME_EXCED_RANGE},
           Case{"the same named as not found, then by the shell too long", u"tools\\x.exe /a",
                ERROR_FILE_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE, ERROR_FILENAME_EXCED_RANGE},
           Case{"a current folder past MAX_PATH", u"notepad.exe 予定.txt", ERROR_DIRECTORY,
                ERROR_SUCCESS, ERROR_DIRECTORY},
           Case{"a full path past MAX_PATH", folder + u"\\x.exe", ERROR_PATH_NOT_FOUND,
                ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
       }) {
    SCOPED_TRACE(c.what);
    FakeStartCalls calls;
    calls.folderEnters = false;
    calls.createError = c.createError;
    calls.shellOpens = false;
    calls.shellError = c.shellError;
    calls.shellResult = SE_ERR_FNF;
    const std::optional<std::u16string> failure = failureOf(c.commandLine, calls, folder);
    ASSERT_TRUE(failure) << "it ended in nothing";
    EXPECT_EQ(calls.shellRequests.size(), c.shellError == ERROR_SUCCESS ? 0u : 1u);
    for (const std::u16string& part :
         {quotedLines(u"コマンドライン: ", textHead(c.commandLine, kQuotedCommandLineLength)),
          describeSystemError(c.reported)})
      EXPECT_TRUE(holds(*failure, part)) << "no \"" << utf8(part) << "\" in " << utf8(*failure);
    EXPECT_EQ(holds(*failure, kShellFailed), c.shellError != ERROR_SUCCESS) << utf8(*failure);
  }
}

TEST_F(ExistingThingsTest, WhereTheFolderCannotBeEnteredTheShellGetsWhatIsInIt) {
  const std::u16string before = currentFolder();
  for (const OpensAs& c : {
           OpensAs{u"開く フォルダー\\予定 表.txt", document, std::nullopt},
           OpensAs{u".\\開く フォルダー\\予定 表.txt",
                   scratch.path() + u"\\.\\開く フォルダー\\予定 表.txt", std::nullopt},
           // A bare name the folder holds; one it does not hold is the
           // shell's to find.
           OpensAs{u"開く フォルダー", folder, std::nullopt},
           OpensAs{u"excel /x", u"excel", u"/x"},
           OpensAs{u"mailto:a@example.jp?subject=会議 の件",
                   u"mailto:a@example.jp?subject=会議 の件", std::nullopt},
       }) {
    FakeStartCalls calls;
    calls.folderEnters = false;
    const std::optional<std::u16string> failure = failureOf(c.commandLine, calls, scratch.path());
    EXPECT_FALSE(failure) << utf8(failure.value_or(u""));
    ASSERT_EQ(calls.shellRequests.size(), 1u) << utf8(c.commandLine);
    EXPECT_EQ(utf8(calls.shellRequests[0].file), utf8(c.file)) << utf8(c.commandLine);
    EXPECT_EQ(calls.shellRequests[0].parameters, c.parameters) << utf8(c.commandLine);
    EXPECT_EQ(calls.shellRequests[0].directory, scratch.path());
    // A folder goes to the shell alone, without CreateProcessW.
    EXPECT_EQ(calls.currentFolders,
              std::vector<std::u16string>(calls.created.size() + 1, before));
  }
}

// What the reader saw of the entry reaches the start: a line that Notepad
// shows as two, or one the empty lines at the end made, is never started
// but said; a failure after an empty line names it, for the pairs after it
// are a line off.
TEST(EntryLinesTest, TheStartRefusesOrNamesWhatTheReaderSaw) {
  const std::u16string shifted =
      u"\r\r3 行目が空です。\r空の行も 1 行に数えるため、そこから後は"
      u"\r名前とコマンドラインの組がずれます。\r区切りの空の行は削除してください。";
  const std::u16string mixed =
      u"改行の形式が混ざっています。\r\r選んだ項目 (Data.txt の 3 行目から) に、"
      u"\rLF だけの改行があります。\rLF だけの改行は、行の区切りにならないため、"
      u"\rこの項目は起動できません。\r改行の形式をそろえてください。"
      u"\r方法は「お読みください.txt」にあります。";
  const std::u16string atEnd =
      u"プログラムを起動できません。\r\r選んだ項目は、Data.txt の最後にある\r"
      u"空の行でできた項目です。\r";
  // What the start alone says of the line when it fails.
  FakeStartCalls alone;
  alone.shellOpens = false;
  alone.shellError = ERROR_FILE_NOT_FOUND;
  alone.shellResult = SE_ERR_FNF;
  const std::u16string plain = failureOf(u"ない.exe", alone).value();
  const std::u16string empty = u"プログラムを起動できません。\r\r選んだ項目のコマンドラインが空です。";
  struct Case {
    const char* label;
    std::u16string commandLine;
    EntryLines lines;
    DWORD createError;
    std::optional<std::u16string> message;  // nothing: it starts
  };
  for (const Case& c : {
           Case{"a lone LF in the row", u"rec.exe two", {3, true, 0, 0, 0}, ERROR_SUCCESS, mixed},
           Case{"a lone LF, after an empty line", u"rec.exe", {3, true, 1, 0, 0}, ERROR_SUCCESS,
                mixed},
           Case{"two empty lines at the end", u"", {5, false, 0, 5, 6}, ERROR_SUCCESS,
                atEnd + u"最後の 2 行 (5～6 行目) が空です。\rこれらの空の行を削除してください。"},
           Case{"a blank row at the end after an empty line", u" ", {7, false, 3, 7, 8},
                ERROR_SUCCESS,
                atEnd + u"最後の 2 行 (7～8 行目) が空です。\rこれらの空の行を削除してください。" +
                    shifted},
           Case{"the run's second row", u"", {5, false, 0, 3, 6}, ERROR_SUCCESS,
                atEnd + u"最後の 4 行 (3～6 行目) が空です。\rこれらの空の行を削除してください。"},
           Case{"a failure after an empty line", u"ない.exe", {4, false, 3, 0, 0},
                ERROR_FILE_NOT_FOUND, plain + shifted},
           Case{"an empty command after an empty line", u"", {5, false, 3, 0, 0}, ERROR_SUCCESS,
                empty + shifted},
           Case{"a failure without one", u"ない.exe", {5, false, 0, 0, 0}, ERROR_FILE_NOT_FOUND,
                plain},
           Case{"a start after an empty line", u"ある.exe", {4, false, 3, 0, 0}, ERROR_SUCCESS,
                std::nullopt},
       }) {
    SCOPED_TRACE(c.label);
    FakeStartCalls calls;
    calls.createError = c.createError;
    calls.shellOpens = false;
    calls.shellError = ERROR_FILE_NOT_FOUND;
    calls.shellResult = SE_ERR_FNF;
    TestPlatform platform(&calls);
    std::optional<std::u16string> message;
    try {
      platform.startProgram(c.commandLine, WindowStyle::NormalWithFocus, c.lines);
    } catch (const DialogFailure& failure) {
      EXPECT_EQ(failure.kind(), FailureKind::ProgramStartFailed);
      message = failure.message();
    }
    EXPECT_EQ(utf8(message.value_or(u"(started)")), utf8(c.message.value_or(u"(started)")));
    if (c.lines.loneLineFeed || c.lines.emptyAtEndFrom != 0) {
      EXPECT_EQ(calls.calls, std::vector<std::string>{}) << "the system was asked to start it";
    }
    if (!c.message) {
      EXPECT_EQ(calls.created, std::vector<std::u16string>{c.commandLine});
    }
  }
}

}  // namespace
