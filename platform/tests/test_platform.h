// The Windows platform with its window services left out, for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/windows_platform.h"

// The real file and process services; the window services are not under test
// here and do nothing.
class TestPlatform final : public WindowsPlatform {
 public:
  using WindowsPlatform::openTextInput;
  // Programs start through a stand-in for the system's calls when given one.
  using WindowsPlatform::WindowsPlatform;
  // For a reader that reads every line.
  std::unique_ptr<TextInput> openTextInput(const std::u16string& path) {
    return openTextInput(path, std::numeric_limits<std::size_t>::max());
  }

  void appendListItem(const std::u16string&, int) override {}
  std::int16_t selectedListIndex() override { return -1; }
  void closeDialog() override {}
};
