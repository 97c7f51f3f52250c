// Arbitrary command lines, read as the Run box reads them and refused in a
// failure box: never a crash or a hang, no shorter name before a blank
// started for a line that names an existing file, and no box taller than
// the screen holds or without its headline and reason.
//
// Input layout: the first byte picks the lines the screen holds, the second
// which of the line's own candidates exist and as what, the rest is the
// line, a character a byte from the alphabet below, so that blanks of every
// kind, quotes, "%", separators and what an IME types come often.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/command_line.h"
#include "platform/dialog_failure.h"
#include "platform/message_layout.h"

namespace {

constexpr char16_t kAlphabet[] = u" \t\u3000\"%\\/:.aAbexXn0ｎ＼￥“”、あ表\U0001F600";

std::u16string lineFrom(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kLetters = sizeof kAlphabet / sizeof kAlphabet[0] - 1;
  std::u16string line;
  for (std::size_t i = 0; i < size; ++i) line += kAlphabet[data[i] % kLetters];
  return line;
}

bool looksBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; }

class FuzzInputs final : public CommandLineInputs {
 public:
  std::map<std::u16string, PathKind> paths;
  std::size_t lines = 16;

  std::optional<std::u16string> environmentVariable(const std::u16string& name) override {
    if (name == u"a") return u"C:\\a b";
    if (name == u"A") return std::u16string();
    return std::nullopt;
  }
  bool underWow64() override { return false; }
  PathKind pathKind(const std::u16string& path) override {
    const auto found = paths.find(path);
    return found == paths.end() ? PathKind::Missing : found->second;
  }
  std::u16string reachablePath(const std::u16string& path) override { return path; }
  std::size_t messageBoxLines() override { return lines; }
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  FuzzInputs inputs;
  inputs.lines = 16 + data[0] % 48;
  const std::uint8_t existing = data[1];
  const std::u16string written = lineFrom(data + 2, size - 2);
  // The line trimmed of its blanks, and its first word, are what the
  // reading asks about: each may exist, as a file or a folder.
  std::size_t begin = 0;
  std::size_t end = written.size();
  while (begin < end && looksBlank(written[begin])) ++begin;
  while (end > begin && looksBlank(written[end - 1])) --end;
  const std::u16string trimmed = written.substr(begin, end - begin);
  const std::u16string firstWord = trimmed.substr(0, trimmed.find_first_of(u" \t"));
  const bool hasVariable = written.find(u'%') != std::u16string::npos;
  if (existing & 4) inputs.paths[firstWord] = PathKind::File;
  if (existing & 8) inputs.paths[written] = PathKind::File;
  // Last, so that it is what the trimmed line names.
  if (existing & 1) inputs.paths[trimmed] = existing & 2 ? PathKind::Folder : PathKind::File;

  const std::u16string note = existing & 16 ? u"3 行目が空です。" : u"";
  try {
    const StartPlan plan = planStart(written, note, {}, true, inputs);
    // A line that names an existing file as a whole, without a variable to
    // change it, is that file alone: no shorter name before a blank.
    if (!hasVariable && !trimmed.empty() && (existing & 3) == 1 && plan.program != trimmed &&
        plan.program != u"\"" + trimmed + u"\"")
      fail("a line that names an existing file started something else");
    if (!hasVariable && !trimmed.empty() && (existing & 3) == 3 && !plan.program.empty())
      fail("a line that names an existing folder went to CreateProcessW");
    failStarting(plan.line, kErrorFileNotFound, u"見つかりません。 (エラー 2)",
                 static_cast<StartAttempt>(data[0] % 3), inputs);
  } catch (const DialogFailure& failure) {
    const std::u16string& box = failure.message();
    if (!box.starts_with(u"プログラムを起動できません。\r\r")) fail("no headline");
    const std::u16string broken = brokenIntoLines(box, kMessageLineColumns);
    const auto lines = static_cast<std::size_t>(std::count(broken.begin(), broken.end(), u'\r'));
    if (lines + 1 > inputs.lines) fail("a box taller than the screen");
    if (box.find(u"(エラー 2)") == std::u16string::npos &&
        box.find(u"長すぎます") == std::u16string::npos)
      fail("a box without its reason");
  }
  return 0;
}
