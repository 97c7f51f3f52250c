// A GoogleTest program that the bundle's test puts in place of a real one:
// one test passes, one fails and one skips, so the runner's counts of each
// can be told apart. With PERONTA_FIXTURE_ENDS_EARLY set it ends at once
// with exit code 3 and no report, as a program that crashed would; with
// PERONTA_FIXTURE_HANGS, it waits for ever, as one held by a prompt would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

TEST(Fixture, Passes) { EXPECT_EQ(1 + 1, 2); }

TEST(Fixture, Fails) { EXPECT_EQ(1 + 1, 3) << "failed on purpose"; }

TEST(Fixture, Skips) { GTEST_SKIP() << "skipped on purpose"; }

int main(int argc, char** argv) {
  if (std::getenv("PERONTA_FIXTURE_ENDS_EARLY")) return 3;
  while (std::getenv("PERONTA_FIXTURE_HANGS")) std::this_thread::sleep_for(std::chrono::hours(1));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
