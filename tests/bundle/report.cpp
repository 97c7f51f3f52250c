// The report's text, the console's lines, and UTF-8 both ways.
#include "tests/bundle/report.h"

#include "platform/unique_handle.h"

namespace runner {

std::wstring countsText(const Counts& counts) {
  return std::to_wstring(counts.passed) + L" passed, " + std::to_wstring(counts.failed) +
         L" failed, " + std::to_wstring(counts.skipped) + L" skipped";
}

std::string toUtf8(const std::wstring& text) {
  // The conversion call treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The first call only measures. As the length is passed explicitly, no terminating null is
  // counted: L"é" is one unit in and gives a size of 2.
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring fromUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  // Measured in UTF-16 units, not characters: the four bytes of an emoji give 2, a surrogate pair.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), size);
  return text;
}

void say(const std::wstring& line) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const std::wstring text = line + L"\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  // This succeeds only for a console, which takes UTF-16 directly. WriteConsoleW fails on a handle
  // redirected to a file or pipe, so there the line goes out as UTF-8 bytes.
  if (::GetConsoleMode(out, &mode)) {
    ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    const std::string bytes = toUtf8(text);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

std::wstring errorText(DWORD error) { return L"error " + std::to_wstring(error); }

bool Report::writeTo(const std::wstring& path) const {
  // The byte order mark lets readers recognise the file as UTF-8.
  const std::string bytes = "\xEF\xBB\xBF" + toUtf8(text_);
  // An existing file at this path is replaced, and nobody else can open it until the handle closes
  // on return.
  const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // A write that succeeds but stores fewer bytes also counts as failure.
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

}  // namespace runner
