#include "platform/windows_platform.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/line_splitter.h"
#include "platform/unique_handle.h"

namespace {

std::u16string decimal(unsigned long value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

// The system's own words for an error code, and the code, for the user to
// look up.
std::u16string describeSystemError(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string description = length ? fromWide(text, length) : std::u16string();
  ::LocalFree(text);
  while (!description.empty() && (description.back() == u'\r' || description.back() == u'\n' ||
                                   description.back() == u' '))
    description.pop_back();
  if (!description.empty()) description += u" ";
  return description + u"(エラー " + decimal(error) + u")";
}

bool isFolder(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

[[noreturn]] void failOpening(const std::u16string& path, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      throw DialogFailure(FailureKind::FileNotFound, u"ファイルが見つかりません。\r\r" + path);
    default:
      if (isFolder(path))
        throw DialogFailure(FailureKind::FileAccessRefused,
                            u"ファイルを読み込めません。同じ名前のフォルダーがあります。\r\r" + path);
      throw DialogFailure(FailureKind::FileAccessRefused,
                          u"ファイルを読み込めません。\r\r" + path + u"\r\r" + describeSystemError(error));
  }
}

// A program may be started from a folder so deep that the path of a file
// beside it reaches MAX_PATH; without a manifest Windows then opens it only
// in the "\\?\" form, which takes a full path without "." or doubled
// separators.
std::u16string extendedLengthPath(const std::u16string& path) {
  if (path.size() < MAX_PATH || path.starts_with(u"\\\\?\\")) return path;
  std::vector<wchar_t> full(path.size() + 1);
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide(path), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length + 1);
  }
  std::u16string fullPath = fromWide(full.data(), full.size());
  if (fullPath.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + fullPath.substr(2);
  return u"\\\\?\\" + fullPath;
}

class FileByteSource final : public ByteSource {
 public:
  FileByteSource(HANDLE file, const std::u16string& path) : file_(file), path_(path) {}

  std::size_t read(char* buffer, std::size_t capacity) override {
    DWORD got = 0;
    const DWORD wanted = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    if (!::ReadFile(file_, buffer, wanted, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      throw DialogFailure(FailureKind::FileAccessRefused,
                          u"ファイルを読み込めません。\r\r" + path_ + u"\r\r" + describeSystemError(error));
    }
    return got;
  }

 private:
  HANDLE file_;                // owned by the TextInput
  const std::u16string& path_;  // owned by the TextInput
};

class WindowsTextInput final : public TextInput {
 public:
  WindowsTextInput(std::u16string path, UniqueFile file, std::uint64_t size)
      : path_(std::move(path)), file_(std::move(file)), source_(file_.get(), path_),
        lines_(source_, size) {
    CPINFO codePage{};
    if (::GetCPInfo(CP_ACP, &codePage)) {
      for (std::size_t i = 0; i + 1 < MAX_LEADBYTES && codePage.LeadByte[i] != 0; i += 2) {
        for (unsigned byte = codePage.LeadByte[i]; byte <= codePage.LeadByte[i + 1]; ++byte)
          leadByte_[byte] = true;
      }
    }
  }

  bool atEnd() { return lines_.atEnd(); }

  std::u16string readLine() {
    if (!file_ || lines_.atEnd()) {
      throw DialogFailure(
          FailureKind::ReadPastEndOfFile,
          u"ファイルが途中で終わっています。\r\r" + path_ + u"\r\r" + decimal(linesRead_) +
              u" 行目の名前の次に、コマンドラインの行がありません。\r"
              u"名前の行とコマンドラインの行を、2 行で 1 組にして書いてください。");
    }
    ++linesRead_;
    return decodeAnsi(lines_.nextLine());
  }

  void close() { file_.reset(); }

 private:
  // Units the conversion yields for well-formed text: a lead byte and the
  // byte after it make one character, any other byte one. ASCII holds no
  // lead byte, so a run of it goes eight bytes at a time.
  std::size_t decodedLength(std::string_view bytes) const {
    std::size_t units = 0;
    bool trail = false;  // the byte before was a lead byte
    for (std::size_t i = 0; i < bytes.size();) {
      std::uint64_t eight;
      if (!trail && bytes.size() - i >= sizeof eight) {
        std::memcpy(&eight, bytes.data() + i, sizeof eight);
        if ((eight & 0x8080808080808080u) == 0) {
          units += sizeof eight;
          i += sizeof eight;
          continue;
        }
      }
      const bool lead = leadByte_[static_cast<unsigned char>(bytes[i++])];
      units += !trail;
      trail = !trail && lead;
    }
    return units;
  }

  // Converts once, straight into a string of its final size. Counting lead
  // bytes costs far less than converting twice, and sizing by the byte count
  // instead would leave double-byte text in twice the room it needs.
  std::u16string decodeAnsi(std::string_view bytes) const {
    if (bytes.empty()) return {};
    if (bytes.size() > INT_MAX) throw std::bad_alloc();
    const int byteCount = static_cast<int>(bytes.size());
    std::u16string text(decodedLength(bytes), u'\0');
    int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount,
                                       reinterpret_cast<wchar_t*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length == 0) {
      // Malformed text, or a code page with surrogate pairs, may yield more
      // than counted: ask.
      length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount, nullptr, 0);
      text.assign(static_cast<std::size_t>(length), u'\0');
      ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount,
                            reinterpret_cast<wchar_t*>(text.data()), length);
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
  }

  std::u16string path_;
  UniqueFile file_;
  FileByteSource source_;
  LineSplitter lines_;
  unsigned long linesRead_ = 0;
  std::array<bool, 256> leadByte_{};  // of the ANSI code page
};

WindowsTextInput& asWindows(TextInput& file) { return static_cast<WindowsTextInput&>(file); }

}  // namespace

std::u16string WindowsPlatform::programFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      throw DialogFailure(FailureKind::FileNotFound,
                          u"プログラムのフォルダーがわかりません。\r\r" +
                              describeSystemError(::GetLastError()));
    }
    if (length < buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  std::u16string folder = fromWide(buffer.data(), length);
  const std::size_t separator = folder.find_last_of(u'\\');
  folder.resize(separator == std::u16string::npos ? 0 : separator);
  // A drive root keeps its backslash: "C:" alone names a current directory.
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  return folder;
}

std::unique_ptr<TextInput> WindowsPlatform::openTextInput(const std::u16string& path) {
  UniqueFile file(::CreateFileW(wide(extendedLengthPath(path)), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) failOpening(path, ::GetLastError());

  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(file.get(), &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    failOpening(path, ERROR_ACCESS_DENIED);
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) size.QuadPart = 0;
  return std::make_unique<WindowsTextInput>(path, std::move(file),
                                            static_cast<std::uint64_t>(size.QuadPart));
}

bool WindowsPlatform::atEndOfFile(TextInput& file) { return asWindows(file).atEnd(); }

std::u16string WindowsPlatform::readLine(TextInput& file) { return asWindows(file).readLine(); }

void WindowsPlatform::closeFile(TextInput& file) { asWindows(file).close(); }

void WindowsPlatform::showMessage(const std::u16string& text, const std::u16string& title,
                                  MessageIcon, MessageButtons) {
  // The only icon and button set the launcher asks for.
  ::MessageBoxW(messageOwner(), wide(text), wide(title), MB_OK | MB_ICONSTOP);
}

void WindowsPlatform::startProgram(const std::u16string& commandLine, WindowStyle) {
  if (commandLine.empty()) {
    throw DialogFailure(FailureKind::ProgramStartFailed,
                        u"プログラムを起動できません。\r\r選んだ項目のコマンドラインが空です。");
  }
  // CreateProcessW may write into the command line, so it gets a copy.
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    const DWORD error = ::GetLastError();
    throw DialogFailure(FailureKind::ProgramStartFailed,
                        u"プログラムを起動できません。\r\rコマンドライン: " + commandLine + u"\r\r" +
                            describeSystemError(error));
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  // The started program's window is to take the focus from ours.
  ::AllowSetForegroundWindow(started.dwProcessId);
}

void WindowsPlatform::reportFatal(const DialogFailure& failure) {
  ::MessageBoxW(messageOwner(), wide(failure.message()), L"ペロンタ",
                MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
  ::ExitProcess(1);
}
