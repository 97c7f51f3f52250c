// The fatal report for what is no DialogFailure: a fixed message, then the end.
#include "dialog/last_resort.h"

#include <new>

void exitWithFatalMessage(HWND owner, const wchar_t* text) noexcept {
  ::MessageBoxW(owner, text, L"ペロンタ", MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
  ::ExitProcess(1);
}

void exitOnCurrentException(HWND owner) noexcept {
  const wchar_t* text = L"予期しないエラーが起きたため、プログラムを終了します。";
  try {
    throw;
  } catch (const std::bad_alloc&) {
    text = L"メモリが足りないため、プログラムを終了します。";
  } catch (...) {
  }
  exitWithFatalMessage(owner, text);
}
