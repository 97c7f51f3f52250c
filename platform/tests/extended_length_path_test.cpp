// Tests of the "\\?\" form given to the system for paths past MAX_PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Wine opens a path of any length in its plain form, so a file past MAX_PATH
// that opens shows nothing. What can be seen is the path the program hands
// to CreateFileW: this swaps the program's own import of it for a recorder
// while it lives. The recorder opens nothing and answers "not found".
class CreateFileRecorder {
 public:
  CreateFileRecorder() : slot_(importSlot("kernel32.dll", "CreateFileW")) {
    paths().clear();
    if (slot_) original_ = exchangeSlot(reinterpret_cast<void*>(&record));
  }
  ~CreateFileRecorder() {
    if (slot_) exchangeSlot(original_);
  }
  CreateFileRecorder(const CreateFileRecorder&) = delete;
  CreateFileRecorder& operator=(const CreateFileRecorder&) = delete;

  bool active() const { return slot_ != nullptr; }
  static std::vector<std::u16string>& paths() {
    static std::vector<std::u16string> asked;
    return asked;
  }

 private:
  static HANDLE WINAPI record(LPCWSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                              HANDLE) {
    paths().push_back(fromWide(name, wcslen(name)));
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  // The running program's import address table entry for `function` of `dll`.
  static void** importSlot(const char* dll, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         module->Name != 0; ++module) {
      if (::_stricmp(reinterpret_cast<const char*>(base + module->Name), dll) != 0) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
          return reinterpret_cast<void**>(&slots->u1.Function);
      }
    }
    return nullptr;
  }

  void* exchangeSlot(void* function) {
    DWORD protection = 0;
    ::VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    void* previous = *slot_;
    *slot_ = function;
    ::VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    return previous;
  }

  void** slot_;
  void* original_ = nullptr;
};

// "C:", folders, then "\Data.txt": `length` characters in all.
std::u16string drivePathOf(std::size_t length) {
  const std::u16string file = u"\\Data.txt";
  std::u16string path = u"C:";
  while (path.size() + 2 * 12 + file.size() <= length) path += u"\\long folder";
  path += u'\\';
  path.append(length - path.size() - file.size(), u'x');
  return path + file;
}

struct PathCase {
  const char* name;
  std::u16string given;
  std::u16string opened;  // what CreateFileW is asked for
};

TEST(ExtendedLengthPath, IsWhatCreateFileIsGivenAndFailuresNameThePathAsGiven) {
  const std::u16string justShort = drivePathOf(MAX_PATH - 1);
  const std::u16string justLong = drivePathOf(MAX_PATH);
  ASSERT_EQ(justShort.size(), MAX_PATH - 1u);
  ASSERT_EQ(justLong.size(), static_cast<std::size_t>(MAX_PATH));
  const std::u16string deep = justLong.substr(0, justLong.size() - 9);  // without "\Data.txt"
  const std::u16string share = u"\\\\server\\share" + deep.substr(2);

  const std::vector<PathCase> cases = {
      {"short drive path", u"C:\\ペロンタ\\Data.txt", u"C:\\ペロンタ\\Data.txt"},
      {"MAX_PATH - 1 characters", justShort, justShort},
      {"MAX_PATH characters", justLong, u"\\\\?\\" + justLong},
      {"short UNC path", u"\\\\server\\share\\Data.txt", u"\\\\server\\share\\Data.txt"},
      {"long UNC path", share + u"\\Data.txt", u"\\\\?\\UNC" + share.substr(1) + u"\\Data.txt"},
      {"short path with . and doubled separators", u"C:\\a\\.\\b\\\\Data.txt",
       u"C:\\a\\.\\b\\\\Data.txt"},
      // A drive root's folder ends in a backslash, so the joined path doubles it.
      {"long path with . and doubled separators", deep + u"\\.\\.\\\\Data.txt",
       u"\\\\?\\" + justLong},
      {"long path with ..", deep + u"\\さらに 深く\\..\\Data.txt", u"\\\\?\\" + justLong},
      {"long path already in \\\\?\\ form", u"\\\\?\\" + justLong, u"\\\\?\\" + justLong},
      {"long UNC path already in \\\\?\\ form", u"\\\\?\\UNC\\server\\share" + justLong.substr(2),
       u"\\\\?\\UNC\\server\\share" + justLong.substr(2)},
  };
  TestPlatform platform;
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CreateFileRecorder recorder;
    ASSERT_TRUE(recorder.active()) << "the test program imports no CreateFileW";
    EXPECT_TRUE(
        failsNaming([&] { platform.openTextInput(c.given); }, FailureKind::FileNotFound, c.given));
    EXPECT_EQ(CreateFileRecorder::paths(), std::vector<std::u16string>{c.opened});
  }
}

}  // namespace
