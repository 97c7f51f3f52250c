// The launch table, the entries the dialog lists, and the reader that fills it.
#pragma once

#include <array>
#include <cstddef>
#include <string>

class DialogPlatform;
struct EntryLines;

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

// What the reader saw of the lines of entry `row`, one of the `count` that
// LaunchFileReader read into `table`: where they stand as Notepad numbers
// the file's lines, whether they hold a lone LF, where empty lines before
// them put the pairs a line off, and whether empty lines at the file's end
// made the entry. A full
// table may not have reached the file's end, so none of its lines is said
// to be at the end.
EntryLines entryLines(const LaunchTable& table, std::size_t count, std::size_t row);
