// Scratch folders, files, processes and checks for the Windows platform's tests.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dialog_failure.h"
#include "platform/wide_text.h"
#include "platform/windows_platform.h"
#include "test_platform.h"

std::string utf8(std::u16string_view text);
std::u16string decimal(unsigned long value);
const char* kindName(FailureKind kind);

// Passes when `operation` raises a DialogFailure of `kind` whose message
// contains `named` (the path or command line a user has to fix), read past
// the line breaks that a message puts into a long one.
template <typename Operation>
testing::AssertionResult failsNaming(Operation&& operation, FailureKind kind,
                                     std::u16string_view named) {
  try {
    std::forward<Operation>(operation)();
  } catch (const DialogFailure& failure) {
    if (failure.kind() != kind) {
      return testing::AssertionFailure() << "raised " << kindName(failure.kind()) << " instead of "
                                         << kindName(kind) << ": " << utf8(failure.message());
    }
    std::u16string unbroken = failure.message();
    std::erase(unbroken, u'\r');
    if (unbroken.find(named) == std::u16string::npos) {
      return testing::AssertionFailure()
             << "message does not name \"" << utf8(named) << "\": " << utf8(failure.message());
    }
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "raised no DialogFailure";
}

// A fresh folder under the temporary folder, with spaces and Japanese in its
// name; removed with all it holds when the test ends.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::u16string& path() const { return path_; }
  // `name` (a relative path) inside the folder.
  std::u16string operator/(std::u16string_view name) const;

 private:
  std::u16string path_;
};

// These throw std::runtime_error when the system refuses, which fails the test.
// They take paths of any length, as Windows does not in the plain form.
void makeFolder(const std::u16string& path);
void writeBytes(const std::u16string& path, std::string_view bytes);
void copyFile(const std::u16string& from, const std::u16string& to);
// The whole file, or nothing while it does not exist.
std::optional<std::string> readBytes(const std::u16string& path);

// Whether a handle that shares nothing can be had, i.e. no one else has the
// file open.
bool openableExclusively(const std::u16string& path);

// Whether this is Wine rather than Windows: only Wine's ntdll has this.
bool runningUnderWine();

// Text in the ANSI code page the test runs on, as a file written there holds
// it: Japanese where that is 932, Latin (with the euro, which 1252 alone puts
// at 0x80) where it is 1252; none elsewhere, where a test of ANSI text skips
// and names the code page.
struct AnsiSample {
  std::string bytes;
  std::u16string text;
};
std::optional<AnsiSample> ansiSample();

// The folder of the running test program, found without the code under test.
std::u16string testProgramFolder();

// The process' current folder, of any length.
std::u16string currentFolder();

// Runs a command line to its end; its standard output, and its exit code.
struct RunResult {
  std::string output;
  DWORD exitCode;
};
RunResult runToEnd(const std::u16string& commandLine);

// Checks `done` every few milliseconds until it holds or `timeoutMs` passes.
template <typename Condition>
bool waitUntil(Condition&& done, DWORD timeoutMs = 10000) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    if (::GetTickCount64() > deadline) return false;
    ::Sleep(10);
  }
}
