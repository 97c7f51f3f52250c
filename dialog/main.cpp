// The exe's entry: the start sequence and the event delivery of the one window.
#include <windows.h>

#include "dialog/dialog_window.h"
#include "dialog/last_resort.h"

// The start sequence: the window is made hidden, filled by Form_Load and only
// then shown; a failure while loading ends the program before it ever shows.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Every DLL loaded by name from now on, the shell's above all, comes from
  // System32 only: the program's folder is often Downloads, where a planted
  // DLL may wait.
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  try {
    DialogWindow dialog(instance);
    try {
      dialog.form().Form_Load();
    } catch (const DialogFailure& failure) {
      dialog.reportFatal(failure);
    }
    dialog.show();
    return dialog.runMessageLoop();
  } catch (...) {
    // Out of memory while loading a huge file, and the like.
    exitOnCurrentException(nullptr);
  }
}
