// One build's part of the unpacked bundle, and the counts that running its
// tests gives.
#pragma once

#include <string>

namespace runner {

struct Counts {
  int passed = 0;
  int failed = 0;
  int skipped = 0;

  void add(const Counts& other) {
    passed += other.passed;
    failed += other.failed;
    skipped += other.skipped;
  }
};

// One build's part of the bundle: where its programs are, where their
// output goes, and whether this Windows can run them.
struct Part {
  std::wstring name;  // x64 or x86, the folder's name
  std::wstring folder;
  std::wstring results;
  std::wstring whyNot;  // empty when this Windows runs the part's programs
};

}  // namespace runner
