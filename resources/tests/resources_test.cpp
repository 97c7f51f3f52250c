// The icon and version resources as Windows itself reads them: this test
// program links the same resources as the exe.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "dialog/gdi_handles.h"
#include "resources/resource_ids.h"

namespace {

HMODULE self() { return ::GetModuleHandleW(nullptr); }

TEST(Icon, TheGroupPicksItsOwnImageForEachSize) {
  HRSRC found = ::FindResourceW(self(), MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON);
  ASSERT_TRUE(found);
  auto* group = static_cast<BYTE*>(::LockResource(::LoadResource(self(), found)));
  ASSERT_TRUE(group);
  // What LoadImageW does to choose an image from the group.
  EXPECT_EQ(::LookupIconIdFromDirectoryEx(group, TRUE, 32, 32, LR_DEFAULTCOLOR), IDI_APP_32);
  EXPECT_EQ(::LookupIconIdFromDirectoryEx(group, TRUE, 16, 16, LR_DEFAULTCOLOR), IDI_APP_16);
}

TEST(Icon, LoadsAtBothSizesWithAMask) {
  for (const int size : {32, 16}) {
    SCOPED_TRACE(size);
    const UniqueIcon icon(static_cast<HICON>(
        ::LoadImageW(self(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
    const UniqueBitmap colour(info.hbmColor);
    const UniqueBitmap mask(info.hbmMask);
    BITMAP bitmap{};
    ASSERT_TRUE(colour);
    ASSERT_TRUE(::GetObjectW(colour.get(), sizeof bitmap, &bitmap));
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    ASSERT_TRUE(mask);
    ASSERT_TRUE(::GetObjectW(mask.get(), sizeof bitmap, &bitmap));
    EXPECT_EQ(bitmap.bmWidth, size);
  }
}

// The version block read through version.dll, as the shell's file
// properties read it.
class VersionBlock : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH];
    ASSERT_NE(::GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    const DWORD size = ::GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_NE(size, 0u);
    block_.resize(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path, 0, size, block_.data()));
  }

  // The value at a sub-block path, or nullptr.
  void* value(const wchar_t* path, UINT* length) {
    void* found = nullptr;
    if (!::VerQueryValueW(block_.data(), path, &found, length)) return nullptr;
    return found;
  }

  // A string of the Japanese Unicode table; empty when missing.
  std::wstring text(const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\041104B0\\") + name;
    UINT length = 0;
    const auto* found = static_cast<const wchar_t*>(value(path.c_str(), &length));
    return found ? std::wstring(found) : std::wstring();
  }

  std::vector<unsigned char> block_;
};

TEST_F(VersionBlock, HasTheNumbersOfVersion2) {
  UINT length = 0;
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value(L"\\", &length));
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionBlock, OffersJapaneseUnicodeStrings) {
  UINT length = 0;
  const auto* translation = static_cast<const WORD*>(value(L"\\VarFileInfo\\Translation", &length));
  ASSERT_TRUE(translation);
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0411);
  EXPECT_EQ(translation[1], 1200);

  const struct {
    const wchar_t* name;
    const wchar_t* text;
  } strings[] = {
      {L"Comments", L"あってもなくてもいいジョークソフトです。"},
      {L"FileDescription", L"ｼｽﾃﾑﾌｧｲﾙ"},
      {L"ProductName", L"ペロンタ"},
      {L"InternalName", L"ペロンタ"},
      {L"OriginalFilename", L"ペロンタ.exe"},
      {L"FileVersion", L"2.00"},
      {L"ProductVersion", L"2.00"},
  };
  for (const auto& s : strings) EXPECT_EQ(text(s.name), s.text) << s.name;
  EXPECT_NE(text(L"LegalCopyright"), L"");
  EXPECT_EQ(text(L"LegalCopyright"), text(L"LegalTrademarks"));
}

}  // namespace
