#pragma once

#include <cstdint>
#include <string>

#include "platform/windows_platform.h"

// The real file and process services; the window services are not under test
// here and do nothing.
class TestPlatform final : public WindowsPlatform {
 public:
  void appendListItem(const std::u16string&, int) override {}
  std::int16_t selectedListIndex() override { return -1; }
  void closeDialog() override {}
};
