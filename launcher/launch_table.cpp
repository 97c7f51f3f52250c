// The reader of Data.txt: pairs of lines into the launch table.
#include "launcher/launch_table.h"

#include "platform/dialog_platform.h"

std::size_t LaunchFileReader(DialogPlatform& platform, LaunchTable& table) {
  const std::u16string path = platform.programFolder() + u"\\Data.txt";
  const std::unique_ptr<TextInput> file = platform.openTextInput(path, 2 * kLaunchTableCapacity);

  std::size_t count = 0;
  // End of file is only a clean end before a name: a name without its
  // command line is a broken file, and readLine says so.
  while (!platform.atEndOfFile(*file)) {
    table.names[count] = platform.readLine(*file);
    table.commands[count] = platform.readLine(*file);
    if (++count == kLaunchTableCapacity) break;
  }
  platform.closeFile(*file);
  return count;
}

namespace {

// Line `i` of the file as the reader counts them, from 0.
const std::u16string& lineOf(const LaunchTable& table, std::size_t i) {
  return i % 2 == 0 ? table.names[i / 2] : table.commands[i / 2];
}

}  // namespace

EntryLines entryLines(const LaunchTable& table, std::size_t count, std::size_t row) {
  EntryLines lines;
  const std::size_t name = 2 * row;
  // Up to the entry's command line; Notepad ends a line at each LF that the
  // reader kept as text, too.
  PairShift shift;
  std::size_t notepadLine = 1;
  for (std::size_t i = 0; i <= name + 1; ++i) {
    const std::u16string& line = lineOf(table, i);
    if (i == name) lines.nameLine = notepadLine;
    shift.add(notepadLine, looksEmpty(line));
    for (const char16_t c : line) notepadLine += c == u'\n';
    ++notepadLine;
  }
  lines.shiftedFrom = shift.shiftedFrom();
  for (const std::u16string* line : {&table.names[row], &table.commands[row]})
    for (const char16_t c : *line) lines.loneLineFeed |= c == u'\n';

  if (count < kLaunchTableCapacity && row < count) {
    // The empty lines that end the file, back from its last line.
    std::size_t from = 2 * count;
    while (from > 0 && looksEmpty(lineOf(table, from - 1))) --from;
    if (from <= name) {
      const std::size_t emptyBefore = name - from;  // of the run, before this entry
      lines.emptyAtEndFrom = lines.nameLine - emptyBefore;
      lines.emptyAtEndTo = lines.emptyAtEndFrom + (2 * count - from) - 1;
    }
  }
  return lines;
}
