// The processes the runner starts: each in a job, with only its standard
// handles inherited, its output in a log and its integrity level read.
#include "tests/bundle/processes.h"

#include <cwchar>
#include <vector>

#include "platform/unique_handle.h"
#include "tests/bundle/report.h"

namespace runner {

namespace {

// A list of the handles a new process inherits, and nothing else: a test
// program that outlives its job (the job refused, or a program it started
// outside it) must not hold the runner's own output open, which the
// workflow's step waits on to its end.
class InheritedHandles {
 public:
  InheritedHandles(HANDLE first, HANDLE second, const ProcessCalls& calls)
      : handles_{first, second} {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = ::GetLastError();
      return;
    }
    list_ = list;
    if (!calls.updateAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                               sizeof handles_, nullptr, nullptr))
      error_ = ::GetLastError();
  }
  ~InheritedHandles() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // The list, or nothing with the error when the system refused it.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return error_ == 0 ? list_ : nullptr; }
  DWORD error() const { return error_; }

 private:
  HANDLE handles_[2];
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = 0;
};

}  // namespace

Finished runLogged(const std::wstring& commandLine, const std::wstring& folder,
                   const std::wstring& logPath, DWORD timeoutMs, const ProcessCalls& calls) {
  Finished result;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueFile log(::CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log) {
    result.startError = ::GetLastError();
    return result;
  }
  UniqueFile nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nothing) {
    result.startError = ::GetLastError();
    return result;
  }
  const InheritedHandles inherited(nothing.get(), log.get(), calls);
  if (!inherited.list()) {
    result.startError = inherited.error();
    return result;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing.get();
  startup.StartupInfo.hStdOutput = log.get();
  startup.StartupInfo.hStdError = log.get();
  startup.lpAttributeList = inherited.list();
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION process{};
  const UniqueKernelHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  result.started = ::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE,
                                    CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                    folder.c_str(), &startup.StartupInfo, &process);
  if (!result.started) result.startError = ::GetLastError();
  // The program has its own copies; ours would keep the log open.
  log.reset();
  nothing.reset();
  if (!result.started) return result;
  const UniqueKernelHandle started(process.hProcess);
  const UniqueKernelHandle thread(process.hThread);
  // Without the job (a system that refuses a nested one) the program alone
  // is ended on a timeout.
  const bool inJob = job && ::AssignProcessToJobObject(job.get(), started.get());
  result.integrity = calls.integrityOf(started.get());
  ::ResumeThread(thread.get());
  if (::WaitForSingleObject(started.get(), timeoutMs) == WAIT_TIMEOUT) {
    result.timedOut = true;
    if (inJob) {
      ::TerminateJobObject(job.get(), 1);
    } else {
      ::TerminateProcess(started.get(), 1);
    }
    ::WaitForSingleObject(started.get(), 10000);
  }
  ::GetExitCodeProcess(started.get(), &result.exitCode);
  return result;
}

DWORD timeoutOr(DWORD standardMs) {
  wchar_t text[16];
  const DWORD length = ::GetEnvironmentVariableW(L"PERONTA_TEST_TIMEOUT", text, 16);
  if (length == 0 || length >= 16) return standardMs;
  const unsigned long seconds = std::wcstoul(text, nullptr, 10);
  return seconds == 0 || seconds > 86400 ? standardMs : static_cast<DWORD>(seconds * 1000);
}

std::wstring integrityText(std::set<std::wstring> levels) {
  levels.erase(std::wstring());
  std::wstring text;
  for (const std::wstring& level : levels) text += (text.empty() ? L"" : L", ") + level;
  if (text.empty()) return {};
  return (levels.size() > 1 ? L"; integrity levels " : L"; integrity level ") + text;
}

std::wstring howItEnded(const Finished& finished, DWORD timeoutMs) {
  if (!finished.started) return L"could not be started (" + errorText(finished.startError) + L")";
  if (finished.timedOut) return L"ended after " + std::to_wstring(timeoutMs / 1000) + L" s";
  return L"exit code " + std::to_wstring(finished.exitCode);
}

std::wstring ownFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  return path.substr(0, path.find_last_of(L'\\'));
}

bool readFile(const std::wstring& path, std::string& bytes) {
  const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  bytes.clear();
  char block[65536];
  DWORD got = 0;
  while (::ReadFile(file.get(), block, sizeof block, &got, nullptr) && got != 0)
    bytes.append(block, got);
  return true;
}

std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace runner
