// The runner's starts of test programs: what a program inherits, where its
// output goes and whose integrity level the report gives. Wine hands a
// program its standard handles whatever the handle list holds and runs every
// process at one level, so the calls that decide both are stood in for here
// as well as made for real.
#include "tests/bundle/processes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// A folder of its own in %TEMP%, gone at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::wstring(temp, length) + L"peronta-runner-" +
            std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() {
    ::DeleteFileW(log().c_str());
    ::RemoveDirectoryW(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring log() const { return path_ + L"\\program.log"; }

 private:
  std::wstring path_;
};

std::wstring commandPrompt() {
  wchar_t system[MAX_PATH + 1];
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH + 1);
  return L"\"" + std::wstring(system, length) + L"\\cmd.exe\"";
}

// What each handle of the list was when the runner made it: "NUL" for the
// character device, the file's name for a file.
std::vector<std::wstring> listedHandles;

std::wstring whatHandleIs(HANDLE handle) {
  if (::GetFileType(handle) == FILE_TYPE_CHAR) return L"NUL";
  wchar_t path[MAX_PATH + 1];
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path, MAX_PATH + 1, 0);
  if (length == 0 || length > MAX_PATH) return L"unknown";
  const std::wstring whole(path, length);
  return whole.substr(whole.find_last_of(L'\\') + 1);
}

BOOL WINAPI recordingUpdate(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, DWORD_PTR attribute,
                            PVOID value, SIZE_T size, PVOID previous, PSIZE_T returnSize) {
  if (attribute == PROC_THREAD_ATTRIBUTE_HANDLE_LIST) {
    const auto* handles = static_cast<const HANDLE*>(value);
    for (SIZE_T i = 0; i < size / sizeof(HANDLE); ++i)
      listedHandles.push_back(whatHandleIs(handles[i]));
  }
  return ::UpdateProcThreadAttribute(list, flags, attribute, value, size, previous, returnSize);
}

// Names the process instead of its level, so that a test sees which one
// was read.
std::wstring processNamed(HANDLE process) {
  return L"process " + std::to_wstring(::GetProcessId(process));
}

TEST(RunLogged, HandsOnTheNulInputAndTheLogAndNothingElse) {
  const ScratchFolder folder;
  listedHandles.clear();
  runner::ProcessCalls calls;
  calls.updateAttribute = recordingUpdate;
  const runner::Finished finished =
      runner::runLogged(commandPrompt() + L" /c exit 0", folder.path(), folder.log(), 30000, calls);
  ASSERT_TRUE(finished.started) << finished.startError;
  EXPECT_EQ(listedHandles, (std::vector<std::wstring>{L"NUL", L"program.log"}));
}

// On Windows, a log left out of the list would get no byte of this.
TEST(RunLogged, TheProgramsOutputAndErrorsReachTheLog) {
  const ScratchFolder folder;
  const runner::Finished finished = runner::runLogged(
      commandPrompt() + L" /c \"echo to the output& echo to the errors 1>&2& exit 7\"",
      folder.path(), folder.log(), 30000);
  ASSERT_TRUE(finished.started) << finished.startError;
  EXPECT_FALSE(finished.timedOut);
  EXPECT_EQ(finished.exitCode, 7u);
  std::string log;
  ASSERT_TRUE(runner::readFile(folder.log(), log));
  EXPECT_NE(log.find("to the output"), std::string::npos) << log;
  EXPECT_NE(log.find("to the errors"), std::string::npos) << log;
}

TEST(RunLogged, GivesTheIntegrityLevelOfTheProgramItStarted) {
  const ScratchFolder folder;
  runner::ProcessCalls calls;
  calls.integrityOf = processNamed;
  const runner::Finished finished =
      runner::runLogged(commandPrompt() + L" /c exit 0", folder.path(), folder.log(), 30000, calls);
  ASSERT_TRUE(finished.started) << finished.startError;
  EXPECT_NE(finished.integrity, processNamed(::GetCurrentProcess()));
  EXPECT_NE(finished.integrity, L"process 0");
  EXPECT_EQ(finished.integrity.rfind(L"process ", 0), 0u) << finished.integrity.c_str();

  // And the level itself, named as the report names it.
  const runner::Finished real =
      runner::runLogged(commandPrompt() + L" /c exit 0", folder.path(), folder.log(), 30000);
  EXPECT_EQ(real.integrity.find(L"unknown"), std::wstring::npos) << real.integrity.c_str();
}

}  // namespace
