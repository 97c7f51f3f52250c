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
