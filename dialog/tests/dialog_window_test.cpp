// Tests of the real dialog window under Wine: its layout, keys and handlers,
// with a stand-in for the system's program start.
#include "dialog/dialog_window.h"

#include <gtest/gtest.h>
#include <windowsx.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/program_start.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

namespace {

// A click on the button, as the dialog manager reports it.
void click(HWND window, int id) {
  ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

// A destroyed window leaves its quit message behind for the next test.
void dropLeftMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Inside the window's own thread, where Wine answers WM_GETFONT and the like.
class DialogWindowTest : public ::testing::Test {
 protected:
  ~DialogWindowTest() override { dropLeftMessages(); }

  static RECT clientRectOf(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  void click(int id) const { ::click(window, id); }

  static std::wstring textOf(HWND window) {
    wchar_t text[100] = {};
    ::GetWindowTextW(window, text, 100);
    return text;
  }

  DialogWindow dialog{::GetModuleHandleW(nullptr)};
  HWND window = dialog.window();
};

TEST_F(DialogWindowTest, IsMadeHiddenWithItsCaptionAndAFixedFrameAroundTheExactClientSize) {
  ASSERT_TRUE(::IsWindow(window));
  EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_EQ(textOf(window), L"プログラムの強制終了");
  RECT client{};
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right, 368);
  EXPECT_EQ(client.bottom, 236);
  const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  // A dialog: the dialog manager answers for the default button.
  EXPECT_EQ(::SendMessageW(window, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
}

// The class goes with its window, so the next window registers it afresh
// with icons that are alive.
TEST(DialogWindowClass, IsRegisteredAgainForEachWindow) {
  for (int round = 0; round < 2; ++round) {
    DialogWindow dialog{::GetModuleHandleW(nullptr)};
    EXPECT_TRUE(::IsWindow(dialog.window())) << round;
  }
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  EXPECT_FALSE(::GetClassInfoExW(::GetModuleHandleW(nullptr), L"PerontaDialog", &windowClass));
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST_F(DialogWindowTest, PlacesTheControlsInPixelsInTabOrder) {
  struct Expected {
    int id;
    const wchar_t* windowClass;
    const wchar_t* caption;
    RECT rect;
  };
  const Expected controls[] = {
      {kEndButtonId, L"Button", L"終了(&E)", {11, 200, 120, 221}},
      {kShutDownButtonId, L"Button", L"シャットダウン(&S)", {130, 200, 239, 221}},
      {kCancelButtonId, L"Button", L"キャンセル", {249, 200, 358, 221}},
  };
  HWND list = ::GetDlgItem(window, kMenuListId);
  ASSERT_TRUE(list);
  HWND control = list;
  for (const Expected& expected : controls) {
    control = ::GetNextDlgTabItem(window, control, FALSE);
    ASSERT_EQ(::GetDlgCtrlID(control), expected.id) << expected.caption;
    wchar_t className[16] = {};
    ::GetClassNameW(control, className, 16);
    EXPECT_EQ(::_wcsicmp(className, expected.windowClass), 0) << expected.caption;
    EXPECT_EQ(textOf(control), expected.caption);
    const RECT rect = clientRectOf(control);
    EXPECT_EQ(rect.left, expected.rect.left) << expected.caption;
    EXPECT_EQ(rect.top, expected.rect.top) << expected.caption;
    EXPECT_EQ(rect.right, expected.rect.right) << expected.caption;
    EXPECT_EQ(rect.bottom, expected.rect.bottom) << expected.caption;
  }
  EXPECT_EQ(::GetNextDlgTabItem(window, control, FALSE), list) << "Tab returns to the list";
  EXPECT_EQ(LOWORD(::SendMessageW(window, DM_GETDEFID, 0, 0)), IDOK);
}

TEST_F(DialogWindowTest, TheListIsAPlainListTrimmedToWholeRows) {
  HWND list = ::GetDlgItem(window, kMenuListId);
  const LONG_PTR style = ::GetWindowLongPtrW(list, GWL_STYLE);
  EXPECT_FALSE(style & (LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_MULTICOLUMN |
                        LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE));
  const RECT rect = clientRectOf(list);
  EXPECT_EQ(rect.left, 12);
  EXPECT_EQ(rect.top, 8);
  EXPECT_EQ(rect.right - rect.left, 343);
  const int rowHeight = ListBox_GetItemHeight(list, 0);
  RECT inside{};
  ::GetClientRect(list, &inside);
  EXPECT_LE(rect.bottom - rect.top, 124);
  EXPECT_GT(rect.bottom - rect.top, 124 - rowHeight);
  EXPECT_EQ(inside.bottom % rowHeight, 0) << "row height " << rowHeight;
}

TEST_F(DialogWindowTest, MoreRowsThanFitScrollTheListAndGrowNothing) {
  HWND list = ::GetDlgItem(window, kMenuListId);
  const RECT listBefore = clientRectOf(list);
  RECT windowBefore{};
  ::GetWindowRect(window, &windowBefore);
  for (int row = 0; row < 100; ++row) dialog.appendListItem(u"項目", row);
  EXPECT_TRUE(::GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL);
  const RECT listAfter = clientRectOf(list);
  RECT windowAfter{};
  ::GetWindowRect(window, &windowAfter);
  EXPECT_TRUE(::EqualRect(&listBefore, &listAfter));
  EXPECT_TRUE(::EqualRect(&windowBefore, &windowAfter));
}

TEST_F(DialogWindowTest, EveryControlUsesTheOneButtonFont) {
  HFONT font = GetWindowFont(::GetDlgItem(window, kEndButtonId));
  ASSERT_TRUE(font);
  LOGFONTW logFont{};
  ASSERT_TRUE(::GetObjectW(font, sizeof logFont, &logFont));
  EXPECT_STREQ(logFont.lfFaceName, L"MS UI Gothic");
  EXPECT_EQ(logFont.lfHeight, -12);
  EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
  EXPECT_EQ(logFont.lfCharSet, SHIFTJIS_CHARSET);
  EXPECT_FALSE(logFont.lfItalic || logFont.lfUnderline || logFont.lfStrikeOut);
  for (int id : {kMenuListId, kShutDownButtonId, kCancelButtonId})
    EXPECT_EQ(GetWindowFont(::GetDlgItem(window, id)), font) << id;
}

TEST_F(DialogWindowTest, RowsGoWhereTheyAreAskedAndTheSelectionReadsBack) {
  HWND list = ::GetDlgItem(window, kMenuListId);
  dialog.appendListItem(u"メモ帳", 0);
  dialog.appendListItem(u"", 1);
  dialog.appendListItem(u"コマンド プロンプト", 2);
  ASSERT_EQ(ListBox_GetCount(list), 3);
  wchar_t row[32] = {};
  ListBox_GetText(list, 2, row);
  EXPECT_STREQ(row, L"コマンド プロンプト");
  EXPECT_EQ(dialog.selectedListIndex(), -1);
  ListBox_SetCurSel(list, 2);
  EXPECT_EQ(dialog.selectedListIndex(), 2);
}

TEST_F(DialogWindowTest, ARowThatCannotGoWhereAskedIsAFailureNotASilentShift) {
  EXPECT_ANY_THROW(dialog.appendListItem(u"ずれた行", 5));
}

TEST_F(DialogWindowTest, CloseDialogWaitsForTheHandlerThenEndsTheLoopWithZero) {
  // Asked as a handler asks: more of the handler may follow, so nothing goes.
  dialog.closeDialog();
  EXPECT_TRUE(::IsWindow(window)) << "the window goes only after a handler has returned";
  // A handler that asks for nothing itself: 終了 with no row selected.
  click(kEndButtonId);
  // A window left standing would keep the loop below waiting for ever.
  ASSERT_FALSE(::IsWindow(window));
  EXPECT_EQ(dialog.window(), nullptr);
  EXPECT_EQ(dialog.runMessageLoop(), 0);
}

TEST_F(DialogWindowTest, CancelsClickClosesTheWindowAndEndsTheLoopWithZero) {
  click(kCancelButtonId);
  ASSERT_FALSE(::IsWindow(window)) << "キャンセル's handler did not ask to close";
  EXPECT_EQ(dialog.runMessageLoop(), 0);
}

TEST_F(DialogWindowTest, TheWindowsOwnCloseEndsTheLoopWithZero) {
  ::SendMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_FALSE(::IsWindow(window));
  EXPECT_EQ(dialog.runMessageLoop(), 0);
}

// Sends the clicks and the close a user may make while the shell is busy
// with the first start, from inside the shell call as COM's wait would
// deliver them, and notes whether the window outlived each.
class ImpatientUser final : public StartCalls {
 public:
  HWND window = nullptr;
  int creates = 0;
  int shellCalls = 0;
  std::vector<std::string> survived;  // what was sent while the window stood

  std::optional<std::u16string> environmentVariable(const std::u16string&) override {
    return std::nullopt;
  }
  bool underWow64() override { return false; }
  PathKind pathKind(const std::u16string&) override { return PathKind::Missing; }
  std::u16string reachablePath(const std::u16string& path) override { return path; }
  std::size_t messageBoxLines() override { return 40; }
  std::optional<std::u16string> findProgram(const std::u16string&) override { return std::nullopt; }
  bool createProcess(wchar_t*, STARTUPINFOW&, DWORD&, DWORD& error) override {
    ++creates;
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  bool enterFolder(const std::u16string&) override { return true; }
  void allowSetForegroundWindow(DWORD) override {}
  bool shellExecute(SHELLEXECUTEINFOW&, DWORD&) override {
    if (++shellCalls > 1) return true;
    for (const auto& [what, id] : {std::pair{"終了", IDOK}, std::pair{"キャンセル", IDCANCEL}}) {
      click(window, id);
      if (::IsWindow(window)) survived.push_back(what);
    }
    ::SendMessageW(window, WM_CLOSE, 0, 0);
    if (::IsWindow(window)) survived.push_back("close");
    return true;
  }
  HRESULT openWith(HWND, const std::u16string&) override { return S_OK; }
};

// Data.txt beside the test program, for Form_Load, while it lives. ctest
// runs the tests of this program side by side, each in a process of its
// own: one Data.txt at a time.
class DataFileBeside {
 public:
  explicit DataFileBeside(const char* bytes)
      : turn_(::CreateMutexW(nullptr, FALSE, L"Local\\peronta-dialog-tests-data-file")) {
    if (!turn_ || ::WaitForSingleObject(turn_.get(), 60000) == WAIT_TIMEOUT)
      throw std::runtime_error("no turn at Data.txt beside the test program");
    wchar_t exe[MAX_PATH];
    std::wstring path(exe, ::GetModuleFileNameW(nullptr, exe, MAX_PATH));
    path_ = path.substr(0, path.find_last_of(L'\\')) + L"\\Data.txt";
    const UniqueFile file(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // Without it Form_Load would end the test program through the fatal box.
    if (!file ||
        !::WriteFile(file.get(), bytes, static_cast<DWORD>(std::strlen(bytes)), &written, nullptr))
      throw std::runtime_error("cannot write Data.txt beside the test program");
  }
  ~DataFileBeside() {
    ::DeleteFileW(path_.c_str());
    ::ReleaseMutex(turn_.get());
  }
  DataFileBeside(const DataFileBeside&) = delete;
  DataFileBeside& operator=(const DataFileBeside&) = delete;

 private:
  UniqueKernelHandle turn_;
  std::wstring path_;
};

// The list fills with its redraw off; left off, it would keep its scroll bar
// as it was before the rows, and paint none of them.
TEST(DialogWindowLoad, FillsTheListAndThenRedrawsItWithItsScrollBar) {
  std::string thirty;
  for (int row = 0; row < 30; ++row) thirty += "name\r\ncommand\r\n";
  const DataFileBeside data(thirty.c_str());
  DialogWindow dialog{::GetModuleHandleW(nullptr)};
  HWND list = ::GetDlgItem(dialog.window(), kMenuListId);
  dialog.load();
  EXPECT_EQ(ListBox_GetCount(list), 30);
  EXPECT_TRUE(::GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL);
  // Redraw on again: a row added now updates the scroll bar at once.
  ::ShowScrollBar(list, SB_VERT, FALSE);
  dialog.appendListItem(u"one more", 30);
  EXPECT_TRUE(::GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL);
  ::DestroyWindow(dialog.window());
  dropLeftMessages();
}

TEST(DialogWindowStart, TakesNoSecondClickOrCloseWhileAStartIsUnderWay) {
  ImpatientUser user;
  const DataFileBeside data("one\r\nperonta-nai:x\r\n");
  DialogWindow dialog{::GetModuleHandleW(nullptr), &user};
  user.window = dialog.window();
  dialog.form().Form_Load();
  ListBox_SetCurSel(::GetDlgItem(user.window, kMenuListId), 0);
  click(user.window, kEndButtonId);
  EXPECT_EQ(user.creates, 1);
  EXPECT_EQ(user.shellCalls, 1);
  EXPECT_EQ(user.survived, (std::vector<std::string>{"終了", "キャンセル", "close"}));
  // The start done, the window goes as after any start.
  EXPECT_FALSE(::IsWindow(user.window));
  dropLeftMessages();
}

}  // namespace
