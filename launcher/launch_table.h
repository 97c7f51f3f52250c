// The launch table, the entries the dialog lists, and the reader that fills it.
#pragma once

#include <array>
#include <cstddef>
#include <string>

class DialogPlatform;

inline constexpr std::size_t kLaunchTableCapacity = 100;

// The entries the dialog lists and can start. Slot i of `names` and slot i of
// `commands` are one entry: the i-th pair of lines of the data file.
struct LaunchTable {
  std::array<std::u16string, kLaunchTableCapacity> names;
  std::array<std::u16string, kLaunchTableCapacity> commands;
};

// Fills `table` (all slots empty) from Data.txt in the program's folder and
// returns the number of entries read, 0 to kLaunchTableCapacity. Failures of
// the platform pass out unchanged; the file is closed on every path.
std::size_t LaunchFileReader(DialogPlatform& platform, LaunchTable& table);
