// What the dialog does (frmMain's four handlers) and the version message.
#pragma once

#include <string>

#include "launcher/launch_table.h"

class DialogPlatform;

// The text シャットダウン shows: four lines separated by lone CRs.
std::u16string buildVersionMessage();

// What the dialog does: fill its list on load, and answer its three buttons.
// Failures leave the handlers as DialogFailure; none is caught here.
class frmMain {
 public:
  explicit frmMain(DialogPlatform& platform) : platform_(platform) {}
  frmMain(const frmMain&) = delete;
  frmMain& operator=(const frmMain&) = delete;

  void Form_Load();
  void 終了ボタン_Click();
  void シャットダウン_Click();
  void キャンセル_Click();

  const LaunchTable& launchTable() const { return launchTable_; }

 private:
  DialogPlatform& platform_;  // not owned
  LaunchTable launchTable_;
  // Kept for 終了: which rows the empty lines at the file's end made.
  std::size_t entryCount_ = 0;
};
