// A GoogleTest program that the bundle's test puts in place of a real one:
// one test passes, one fails and one skips, so the runner's counts of each
// can be told apart. With PERONTA_FIXTURE_ENDS_EARLY set it ends at once
// with exit code 3 and no report, as a program that crashed would; with
// PERONTA_FIXTURE_HANGS, it waits for ever, as one held by a prompt would;
// with PERONTA_FIXTURE_FAILS_AFTER_REPORT, only the passing test runs and
// the program then ends with exit code 3 in a global destructor, its report
// written, as one that crashed there would. First it lists the handles it
// inherited, so that the test sees what the runner handed on.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

struct EndsInItsDestructor {
  ~EndsInItsDestructor() {
    if (std::getenv("PERONTA_FIXTURE_FAILS_AFTER_REPORT")) std::_Exit(3);
  }
} endsInItsDestructor;

const char* handleType(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return "file";
    case FILE_TYPE_CHAR:
      return "character device";
    case FILE_TYPE_PIPE:
      return "pipe";
  }
  return "other";
}

// Each handle of this process that is marked inheritable, which is what a
// parent hands on, with its type and whether it is a standard one.
void listInheritedHandles() {
  for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
    const auto handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!::GetHandleInformation(handle, &flags) || !(flags & HANDLE_FLAG_INHERIT)) continue;
    const bool standard = handle == ::GetStdHandle(STD_INPUT_HANDLE) ||
                          handle == ::GetStdHandle(STD_OUTPUT_HANDLE) ||
                          handle == ::GetStdHandle(STD_ERROR_HANDLE);
    std::printf("inherited handle: %s%s\n", handleType(handle), standard ? ", standard" : "");
  }
  std::fflush(stdout);
}

}  // namespace

TEST(Fixture, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(Fixture, Fails) { EXPECT_EQ(1 + 1, 3) << "failed on purpose"; }

TEST(Fixture, Skips) { GTEST_SKIP() << "skipped on purpose"; }

int main(int argc, char** argv) {
  listInheritedHandles();
  if (std::getenv("PERONTA_FIXTURE_ENDS_EARLY")) return 3;
  while (std::getenv("PERONTA_FIXTURE_HANGS")) std::this_thread::sleep_for(std::chrono::hours(1));
  testing::InitGoogleTest(&argc, argv);
  if (std::getenv("PERONTA_FIXTURE_FAILS_AFTER_REPORT")) GTEST_FLAG_SET(filter, "Fixture.Passes");
  return RUN_ALL_TESTS();
}
