// Tests of the four handlers and the version message, over the fake platform.
#include "launcher/dialog_behaviour.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace {

using Call = FakePlatform::Call;

const char kThreeEntries[] =
    "メモ帳\r\nnotepad.exe\r\n"
    "レジストリ\r\nregedit.exe /s \"a b.reg\"\r\n"
    "コマンド\r\ncmd.exe /k echo ペロ\r\n";

struct LoadedDialog {
  FakePlatform platform;
  frmMain dialog{platform};

  explicit LoadedDialog(const std::string& data) {
    platform.setDataFile(data);
    dialog.Form_Load();
    platform.calls.clear();
  }
};

TEST(FormLoad, AppendsNamesAsRowsZeroUpwardAfterClosingTheFile) {
  FakePlatform platform;
  platform.setDataFile(kThreeEntries);
  frmMain dialog(platform);
  dialog.Form_Load();

  const std::vector<Call> expected = {
      {"openTextInput", platform.dataFilePath()}, {"closeFile"},
      {"appendListItem", u"メモ帳", 0},           {"appendListItem", u"レジストリ", 1},
      {"appendListItem", u"コマンド", 2},
  };
  EXPECT_EQ(platform.calls, expected);
  EXPECT_EQ(dialog.launchTable().commands[1], u"regedit.exe /s \"a b.reg\"");
}

TEST(FormLoad, EmptyFileAddsNoRow) {
  FakePlatform platform;
  platform.setDataFile("");
  frmMain dialog(platform);
  dialog.Form_Load();
  EXPECT_TRUE(platform.callsNamed("appendListItem").empty());
}

TEST(FormLoad, FullFileAppendsRowsZeroToNinetyNine) {
  FakePlatform platform;
  platform.setDataFile(numberedPairs(120));
  frmMain dialog(platform);
  dialog.Form_Load();
  const auto rows = platform.callsNamed("appendListItem");
  ASSERT_EQ(rows.size(), kLaunchTableCapacity);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rows[i].index, i);
  EXPECT_EQ(rows[99].text, u"name99");
}

TEST(FormLoad, ReadFailureLeavesWithNoRowAddedAndTheFileClosed) {
  FakePlatform platform;
  platform.setDataFile("a\r\nb\r\nc\r\n");
  frmMain dialog(platform);
  try {
    dialog.Form_Load();
    ADD_FAILURE() << "no failure raised";
  } catch (const DialogFailure& e) {
    EXPECT_EQ(e.kind(), FailureKind::ReadPastEndOfFile);
  }
  EXPECT_TRUE(platform.callsNamed("appendListItem").empty());
  EXPECT_EQ(platform.openFiles, 0);
  EXPECT_TRUE(platform.callsNamed("reportFatal").empty()) << "handlers never catch";
}

TEST(EndButton, StartsExactlyTheSelectedCommandThenCloses) {
  const std::u16string commands[] = {u"notepad.exe", u"regedit.exe /s \"a b.reg\"",
                                     u"cmd.exe /k echo ペロ"};
  for (std::int16_t row = 0; row < 3; ++row) {
    LoadedDialog loaded(kThreeEntries);
    loaded.platform.selection = row;
    loaded.dialog.終了ボタン_Click();
    const std::vector<Call> expected = {
        {"selectedListIndex"}, {"startProgram", commands[row]}, {"closeDialog"}};
    EXPECT_EQ(loaded.platform.calls, expected) << "row " << row;
    EXPECT_EQ(loaded.platform.lastStyle, WindowStyle::NormalWithFocus);
  }
}

TEST(EndButton, LastOfAHundredRowsStartsItsCommand) {
  LoadedDialog loaded(numberedPairs(100));
  loaded.platform.selection = 99;
  loaded.dialog.終了ボタン_Click();
  ASSERT_EQ(loaded.platform.callsNamed("startProgram").size(), 1u);
  EXPECT_EQ(loaded.platform.callsNamed("startProgram")[0].text, u"cmd99");
}

TEST(EndButton, NoSelectionStartsNothingAndKeepsTheDialog) {
  LoadedDialog loaded(kThreeEntries);
  loaded.platform.selection = -1;
  loaded.dialog.終了ボタン_Click();
  EXPECT_EQ(loaded.platform.calls, std::vector<Call>{{"selectedListIndex"}});
}

TEST(EndButton, FailedStartLeavesWithoutClosing) {
  LoadedDialog loaded("empty command\r\n\r\n");
  loaded.platform.selection = 0;
  loaded.platform.startFailure = FailureKind::ProgramStartFailed;
  try {
    loaded.dialog.終了ボタン_Click();
    ADD_FAILURE() << "no failure raised";
  } catch (const DialogFailure& e) {
    EXPECT_EQ(e.kind(), FailureKind::ProgramStartFailed);
  }
  const std::vector<Call> expected = {{"selectedListIndex"}, {"startProgram", u""}};
  EXPECT_EQ(loaded.platform.calls, expected);
}

// The start is told what the reader saw of the row, and of no other: the
// empty lines at the end that made it, the separator before it.
TEST(EndButton, TellsTheStartWhatTheReaderSawOfTheSelectedRow) {
  const std::string data = "a\r\nb\r\n\r\nc\r\nd\r\ne\r\n\r\n\r\n";
  struct Case {
    std::int16_t row;
    EntryLines lines;
  };
  for (const Case& c :
       {Case{0, {1, false, 0, 0, 0}}, Case{2, {5, false, 3, 0, 0}}, Case{3, {7, false, 3, 7, 8}}}) {
    LoadedDialog loaded(data);
    loaded.platform.selection = c.row;
    loaded.dialog.終了ボタン_Click();
    EXPECT_EQ(loaded.platform.lastEntryLines, c.lines) << "row " << c.row;
  }
}

TEST(ShutDownButton, ShowsTheVersionMessageEveryTimeAndNothingElse) {
  LoadedDialog loaded(kThreeEntries);
  loaded.platform.selection = 1;
  for (int press = 0; press < 3; ++press) loaded.dialog.シャットダウン_Click();

  const std::vector<Call> onePress = {{"showMessage", buildVersionMessage()},
                                      {"messageTitle", u"ﾊﾞｰｼﾞｮﾝ情報"}};
  std::vector<Call> expected;
  for (int press = 0; press < 3; ++press)
    expected.insert(expected.end(), onePress.begin(), onePress.end());
  EXPECT_EQ(loaded.platform.calls, expected);
  EXPECT_EQ(loaded.platform.lastIcon, MessageIcon::Stop);
  EXPECT_EQ(loaded.platform.lastButtons, MessageButtons::OkOnly);
}

TEST(ShutDownButton, TitleIsHalfWidthKatakanaThenKanji) {
  LoadedDialog loaded("");
  loaded.dialog.シャットダウン_Click();
  const std::u16string title = loaded.platform.callsNamed("messageTitle").at(0).text;
  EXPECT_EQ(title, (std::u16string{0xFF8A, 0xFF9E, 0xFF70, 0xFF7C, 0xFF9E, 0xFF6E, 0xFF9D, 0x60C5,
                                   0x5831}));
}

TEST(CancelButton, ClosesTheDialogAndStartsNothing) {
  LoadedDialog loaded(kThreeEntries);
  loaded.platform.selection = 2;
  loaded.dialog.キャンセル_Click();
  EXPECT_EQ(loaded.platform.calls, std::vector<Call>{{"closeDialog"}});
}

TEST(VersionMessage, IsFourLinesSeparatedByLoneCarriageReturns) {
  const std::u16string expected =
      u"\u30DA\u30ED\u30F3\u30BFver2.0"  // ペロンタver2.0
      u"\r"
      u"\u4F5C\u8005\uFF1A\u30C9\u30E0\u30CA\u30B9"  // 作者：ドムナス
      u"\r"
      u"\u3042\u3063\u3066\u3082\u306A\u304F\u3066\u3082\u3044\u3044\u3001"  // あってもなくてもいい、
      u"\r"
      u"\u3044\u308F\u3086\u308B\u30B8\u30E7\u30FC\u30AF\u30BD\u30D5\u30C8\u3067\u3059\u3002";
  EXPECT_EQ(buildVersionMessage(), expected);
  EXPECT_EQ(buildVersionMessage().find(u'\n'), std::u16string::npos);
  EXPECT_NE(buildVersionMessage().back(), u'\r');
}

}  // namespace
