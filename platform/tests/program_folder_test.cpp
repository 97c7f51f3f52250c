// Tests of programFolder() from copies of a program in odd folders.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

TEST(ProgramFolder, IsTheExactFolderOfTheRunningCopy) {
  const ScratchFolder scratch;
  const std::u16string folder = scratch / u"起動 テスト （全角）";
  makeFolder(folder);
  const std::u16string copy = folder + u"\\print_program_folder.exe";
  copyFile(testProgramFolder() + u"\\print_program_folder.exe", copy);

  const RunResult run = runToEnd(u"\"" + copy + u"\"");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.output, utf8(folder));  // no backslash at the end
}

}  // namespace
