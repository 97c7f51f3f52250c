// GoogleTest's Notification for the Windows builds: their libstdc++ (the
// win32 thread model's) has no std::mutex or std::condition_variable, which
// GoogleTest's own builds it from. A manual-reset event does the same.
// Forced ahead of every file that includes GoogleTest (cmake/Testing.cmake).
#pragma once

#ifdef __cplusplus
#include <windows.h>

namespace testing::internal {

class Notification {
 public:
  Notification() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { ::CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { ::SetEvent(event_); }
  void WaitForNotification() { ::WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace testing::internal
#endif
