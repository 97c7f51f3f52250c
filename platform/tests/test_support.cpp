// Scratch folders, files, processes and checks for the Windows platform's tests.
#include "test_support.h"

#include <stdexcept>
#include <vector>

#include "platform/unique_handle.h"

namespace {

struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle none() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(Handle handle) noexcept { ::FindClose(handle); }
};
using UniqueFind = UniqueHandle<FindHandleTraits>;

// The form Windows opens a path in whatever its length: the "\\?\" form once
// it reaches the length of a folder's path (MAX_PATH less a file name),
// where the plain form is refused; Wine takes either. The tests make their
// own deep folders with it, apart from the conversion under test.
std::wstring systemForm(const std::u16string& path) {
  constexpr std::size_t kLongestPlainFolder = MAX_PATH - 12;
  const std::wstring plain = wide(path);
  if (path.size() < kLongestPlainFolder || path.starts_with(u"\\")) return plain;
  return L"\\\\?\\" + plain;
}

[[noreturn]] void fail(const char* what, const std::u16string& path) {
  const DWORD error = ::GetLastError();
  throw std::runtime_error(std::string(what) + " " + utf8(path) + ": error " +
                           std::to_string(error));
}

bool removeTree(const std::u16string& path) {
  WIN32_FIND_DATAW found;
  UniqueFind find(::FindFirstFileW(systemForm(path + u"\\*").c_str(), &found));
  bool removed = true;
  if (find) {
    do {
      const std::u16string name = fromWide(found.cFileName, wcslen(found.cFileName));
      if (name == u"." || name == u"..") continue;
      const std::u16string child = path + u"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removed = removeTree(child) && removed;
      } else {
        ::SetFileAttributesW(systemForm(child).c_str(), FILE_ATTRIBUTE_NORMAL);
        removed = ::DeleteFileW(systemForm(child).c_str()) && removed;
      }
    } while (::FindNextFileW(find.get(), &found));
  }
  find.reset();
  return ::RemoveDirectoryW(systemForm(path).c_str()) && removed;
}

}  // namespace

std::u16string decimal(unsigned long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::string utf8(std::u16string_view text) {
  if (text.empty()) return {};
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, units, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, units, length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

const char* kindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::FileNotFound:
      return "FileNotFound";
    case FailureKind::FileAccessRefused:
      return "FileAccessRefused";
    case FailureKind::ReadPastEndOfFile:
      return "ReadPastEndOfFile";
    case FailureKind::ProgramStartFailed:
      return "ProgramStartFailed";
  }
  return "an unknown kind";
}

ScratchFolder::ScratchFolder() {
  static unsigned long made = 0;
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) fail("GetTempPathW", u"");
  // In its long form: TEMP may be given in its 8.3 form (GitHub's hosted
  // runner has C:\Users\RUNNER~1\...), and the shell names a document by
  // its long name when it fills in %1.
  std::vector<wchar_t> full(32768);
  const DWORD fullLength = ::GetLongPathNameW(temp, full.data(), static_cast<DWORD>(full.size()));
  if (fullLength == 0 || fullLength >= full.size())
    fail("GetLongPathNameW", fromWide(temp, length));
  path_ = fromWide(full.data(), fullLength) + u"試験 フォルダー " +
          decimal(::GetCurrentProcessId()) + u"-" + decimal(++made);
  if (::CreateDirectoryW(wide(path_), nullptr)) return;
  // No live process shares the name, but Wine gives the same process ids out
  // again in each new server: the folder is what a killed test run left.
  if (::GetLastError() != ERROR_ALREADY_EXISTS) fail("CreateDirectoryW", path_);
  waitUntil([this] { return removeTree(path_); }, 3000);
  makeFolder(path_);
}

ScratchFolder::~ScratchFolder() {
  // A program that a test started may still be on its way out, holding its
  // own file.
  waitUntil([this] { return removeTree(path_); }, 3000);
}

std::u16string ScratchFolder::operator/(std::u16string_view name) const {
  return path_ + u"\\" + std::u16string(name);
}

void makeFolder(const std::u16string& path) {
  if (!::CreateDirectoryW(systemForm(path).c_str(), nullptr)) fail("CreateDirectoryW", path);
}

void writeBytes(const std::u16string& path, std::string_view bytes) {
  UniqueFile file(::CreateFileW(systemForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) fail("CreateFileW", path);
  DWORD written = 0;
  if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    fail("WriteFile", path);
  }
}

void copyFile(const std::u16string& from, const std::u16string& to) {
  if (!::CopyFileW(systemForm(from).c_str(), systemForm(to).c_str(), TRUE))
    fail("CopyFileW", from + u" -> " + to);
}

std::optional<std::string> readBytes(const std::u16string& path) {
  UniqueFile file(::CreateFileW(systemForm(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (::ReadFile(file.get(), block, sizeof block, &got, nullptr) && got != 0)
    bytes.append(block, got);
  return bytes;
}

bool openableExclusively(const std::u16string& path) {
  const UniqueFile file(::CreateFileW(systemForm(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(file);
}

bool runningUnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::optional<AnsiSample> ansiSample() {
  switch (::GetACP()) {
    case 932:
      return AnsiSample{"\x83\x81\x83\x82\x92\xA0", u"メモ帳"};
    case 1252:
      return AnsiSample{"Caf\xE9 \xDC \x80", u"Café Ü €"};
    default:
      return std::nullopt;
  }
}

std::u16string currentFolder() {
  std::vector<wchar_t> folder(32768);
  const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  return fromWide(folder.data(), length < folder.size() ? length : 0);
}

std::u16string testProgramFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length == buffer.size()) fail("GetModuleFileNameW", u"");
  std::u16string path = fromWide(buffer.data(), length);
  return path.substr(0, path.find_last_of(u'\\'));
}

RunResult runToEnd(const std::u16string& commandLine) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) fail("CreatePipe", commandLine);
  const UniqueKernelHandle output(readEnd);
  UniqueKernelHandle childOutput(writeEnd);
  ::SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = childOutput.get();
  startup.hStdError = childOutput.get();
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
    fail("CreateProcessW", commandLine);
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  // Only the child may hold the writing end, or the pipe never ends.
  childOutput.reset();

  RunResult result{{}, 0};
  char block[4096];
  DWORD got = 0;
  while (::ReadFile(output.get(), block, sizeof block, &got, nullptr) && got != 0)
    result.output.append(block, got);
  ::WaitForSingleObject(process.get(), INFINITE);
  ::GetExitCodeProcess(process.get(), &result.exitCode);
  return result;
}
