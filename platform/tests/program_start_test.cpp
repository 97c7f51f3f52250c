// What program start does with each answer of the system, with a stand-in
// for CreateProcessW and ShellExecuteExW: Wine has no UAC, so it never
// answers 740 or 1223, and it answers a folder with "not found" where
// Windows may say "access denied".
#include "platform/program_start.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr DWORD kStartedProcess = 4321;
const HWND kOwner = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
const std::u16string kShellFailed = u"「ファイル名を指定して実行」と同じ方法でも開けませんでした。";

// What the shell was asked.
struct ShellRequest {
  ULONG mask;
  const wchar_t* verb;
  std::u16string file;
  std::optional<std::u16string> parameters;
  int show;
  HWND owner;
};

// Answers as told, and records every call in order.
class FakeStartCalls final : public StartCalls {
 public:
  DWORD createError = ERROR_FILE_NOT_FOUND;  // ERROR_SUCCESS: the program starts
  bool shellOpens = true;
  DWORD shellError = ERROR_SUCCESS;
  INT_PTR shellResult = 42;  // hInstApp: over 32 when the shell opened it

  std::vector<std::string> calls;  // "create", "allow <id>", "shell"
  std::vector<std::u16string> created;
  std::vector<ShellRequest> shellRequests;

  bool createProcess(wchar_t* commandLine, STARTUPINFOW&, DWORD& processId, DWORD& error) override {
    calls.push_back("create");
    created.push_back(fromWide(commandLine, wcslen(commandLine)));
    if (createError != ERROR_SUCCESS) {
      error = createError;
      return false;
    }
    processId = kStartedProcess;
    return true;
  }

  void allowSetForegroundWindow(DWORD processId) override {
    calls.push_back(processId == ASFW_ANY ? "allow any" : "allow " + std::to_string(processId));
  }

  bool shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) override {
    calls.push_back("shell");
    std::optional<std::u16string> parameters;
    if (request.lpParameters)
      parameters = fromWide(request.lpParameters, wcslen(request.lpParameters));
    shellRequests.push_back({request.fMask, request.lpVerb,
                             fromWide(request.lpFile, wcslen(request.lpFile)), parameters,
                             request.nShow, request.hwnd});
    request.hInstApp = reinterpret_cast<HINSTANCE>(shellResult);
    error = shellError;
    return shellOpens;
  }
};

// The failure's message, or nothing when the start returned.
std::optional<std::u16string> failureOf(const std::u16string& commandLine, StartCalls& calls) {
  try {
    startCommandLine(commandLine, kOwner, calls);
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
// line, and never asked the shell.
void expectStart(FakeStartCalls& calls, const std::u16string& commandLine,
                 const std::optional<std::u16string>& file,
                 const std::optional<std::u16string>& parameters = std::nullopt) {
  SCOPED_TRACE(utf8(commandLine) + " after error " + std::to_string(calls.createError));
  const std::optional<std::u16string> failure = failureOf(commandLine, calls);
  EXPECT_EQ(calls.created, std::vector<std::u16string>{commandLine});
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
       {u"コマンドライン: " + commandLine + u"\r\r", errorCode(calls.createError)})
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
  };
  for (const Case& c : {
           Case{folder, folder},
           Case{document, document},
           Case{u"\"" + folder + u"\"", folder},
           Case{u"\"" + document + u"\"", document},
           Case{u"\"" + folder + u"\" 引数", std::nullopt},
           Case{scratch / u"ない フォルダー", std::nullopt},
       }) {
    FakeStartCalls calls;
    calls.createError = ERROR_ACCESS_DENIED;
    expectStart(calls, c.commandLine, c.file);
  }
}

TEST_F(ExistingThingsTest, TheShellGetsOneNameAndTheRestAsItsParameters) {
  struct Case {
    std::u16string commandLine;
    std::optional<std::u16string> file;  // none: no shell, the failure
    std::optional<std::u16string> parameters;
  };
  for (const Case& c : {
           // Whole, since it exists, however many spaces it holds.
           Case{document, document, std::nullopt},
           Case{u"\"C:\\ない フォルダー\\予定 表.txt\"   /p  q ",
                u"C:\\ない フォルダー\\予定 表.txt", u"/p  q "},
           Case{u"  \texcel \t /x", u"excel", u"/x"},
           Case{u"excel", u"excel", std::nullopt},
           Case{u"https://www.example.jp/", u"https://www.example.jp/", std::nullopt},
           Case{u"peronta:あ い う", u"peronta:あ", u"い う"},
           Case{u"予定.txt\t引数", u"予定.txt", u"引数"},
           Case{u"\"C:\\閉じていない 引用", u"C:\\閉じていない 引用", std::nullopt},
           // Missing, so the first word alone: no search over the spaces.
           Case{document + u" 引数", document.substr(0, document.find(u' ')),
                document.substr(document.find(u' ') + 1) + u" 引数"},
           Case{u"C:\\ない\\a b c d e f g h i j", u"C:\\ない\\a", u"b c d e f g h i j"},
           // A line of blanks names nothing; the shell would open the
           // current folder.
           Case{u"   ", std::nullopt, std::nullopt},
           Case{u" \t ", std::nullopt, std::nullopt},
           Case{u"\"\" 引数", std::nullopt, std::nullopt},
       }) {
    FakeStartCalls calls;
    expectStart(calls, c.commandLine, c.file, c.parameters);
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

TEST(ProgramStartTest, AnEmptyOrTooLongLineAsksTheSystemNothing) {
  for (const std::u16string& commandLine :
       {std::u16string(), std::u16string(kLongestCommandLine + 1, u'a'),
        std::u16string(kLongestCommandLine + 1, u' ')}) {
    FakeStartCalls calls;
    EXPECT_TRUE(failureOf(commandLine, calls)) << commandLine.size() << " characters";
    EXPECT_EQ(calls.calls, std::vector<std::string>{}) << commandLine.size() << " characters";
  }
}

}  // namespace
