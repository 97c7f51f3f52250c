// What the dialog does: fill the list on load, and the three buttons.
#include "launcher/dialog_behaviour.h"

#include "platform/dialog_platform.h"

std::u16string buildVersionMessage() {
  return u"ペロンタver2.0"
         u"\r"
         u"作者：ドムナス"
         u"\r"
         u"あってもなくてもいい、"
         u"\r"
         u"いわゆるジョークソフトです。";
}

void frmMain::Form_Load() {
  entryCount_ = LaunchFileReader(platform_, launchTable_);
  for (std::size_t i = 0; i < entryCount_; ++i) {
    platform_.appendListItem(launchTable_.names[i], static_cast<int>(i));
  }
}

void frmMain::終了ボタン_Click() {
  const int selected = platform_.selectedListIndex();
  // With no row selected there is nothing to start; the dialog stays open.
  if (selected < 0 || selected >= static_cast<int>(kLaunchTableCapacity)) return;
  const auto row = static_cast<std::size_t>(selected);
  platform_.startProgram(launchTable_.commands[row], WindowStyle::NormalWithFocus,
                         entryLines(launchTable_, entryCount_, row));
  platform_.closeDialog();
}

void frmMain::シャットダウン_Click() {
  platform_.showMessage(buildVersionMessage(), u"ﾊﾞｰｼﾞｮﾝ情報", MessageIcon::Stop,
                        MessageButtons::OkOnly);
}

void frmMain::キャンセル_Click() { platform_.closeDialog(); }
