// Runs a GoogleTest program and reads its XML report: each test case passed,
// failed or skipped, with GoogleTest's message in one line.
#include "tests/bundle/test_programs.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "tests/bundle/processes.h"

namespace runner {

namespace {

// How long one program may take before it is ended (a prompt or a box that
// nobody answers) and counted as failed.
constexpr DWORD kProgramTimeoutMs = 10 * 60 * 1000;

// Works in one pass from left to right, so what an entity yields is not read again: "&amp;lt;"
// gives "&lt;", not "<". It handles UTF-8 bytes and converts them at the end, so a character of
// several bytes is copied whole.
std::wstring unescapeXml(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      plain += text[i];
      continue;
    }
    const std::size_t end = text.find(';', i);
    // An ampersand with no semicolon after it starts no entity: the rest of the text is kept as it
    // stands.
    if (end == std::string::npos) {
      plain += text.substr(i);
      break;
    }
    const std::string name = text.substr(i + 1, end - i - 1);
    if (name == "amp") {
      plain += '&';
    } else if (name == "lt") {
      plain += '<';
    } else if (name == "gt") {
      plain += '>';
    } else if (name == "quot") {
      plain += '"';
    } else if (name == "apos") {
      plain += '\'';
    } else if (name.size() > 1 && name[0] == '#') {
      // "#x0A" is read from its third character in base 16 and "#10" from its second in base 10;
      // both give 10, a line feed. The size check above makes sure that name[1] is there.
      const unsigned long code = name[1] == 'x' ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                : std::strtoul(name.c_str() + 1, nullptr, 10);
      // GoogleTest escapes line ends and the like: ASCII is all it needs.
      plain += code < 0x80 ? static_cast<char>(code) : '?';
    } else {
      // An entity not known here stays in the text, with its ampersand and semicolon.
      plain += text.substr(i, end - i + 1);
    }
    // Stands on the semicolon; the loop's own step then passes it.
    i = end;
  }
  return fromUtf8(plain);
}

// The value of `name="..."` within a tag's text, or empty.
std::string attribute(const std::string& tag, const std::string& name) {
  // The space in front keeps name=" from being found inside classname=".
  const std::string key = " " + name + "=\"";
  const std::size_t start = tag.find(key);
  if (start == std::string::npos) return {};
  const std::size_t from = start + key.size();
  const std::size_t end = tag.find('"', from);
  // The first quote ends the value, as one inside it is written &quot;. So the value has to be cut
  // out before it is unescaped, the order readTestCases keeps.
  return end == std::string::npos ? std::string() : tag.substr(from, end - from);
}

// GoogleTest's message in one line: the source line it names first (a path
// on the machine that built it) left out, the other lines joined.
std::wstring oneLineMessage(const std::wstring& message) {
  std::wstring text = message;
  const std::size_t firstEnd = text.find(L'\n');
  if (firstEnd != std::wstring::npos) {
    const std::wstring first = text.substr(0, firstEnd);
    const std::size_t colon = first.find_last_of(L':');
    // Only digits after the last colon mark a source line: "C:\src\a_test.cpp:42" goes, while
    // "Value of: x" stays. A message of one line is left whole.
    if (colon != std::wstring::npos && colon + 1 < first.size() &&
        first.find_first_not_of(L"0123456789", colon + 1) == std::wstring::npos) {
      text.erase(0, firstEnd + 1);
    }
  }
  std::wstring joined;
  for (wchar_t c : text) {
    // Dropped, so that a CR LF pair becomes one separator.
    if (c == L'\r') continue;
    if (c == L'\n') {
      joined += L" / ";
    } else {
      joined += c;
    }
  }
  constexpr std::size_t kLongest = 400;
  if (joined.size() > kLongest) joined = joined.substr(0, kLongest) + L"...";
  return joined;
}

// The outcome has no default: readTestCases sets it on every branch before it stores the case. The
// reason stays empty for a test that passed.
struct TestCase {
  std::wstring name;
  enum class Outcome { Passed, Failed, Skipped } outcome;
  std::wstring why;  // the failure's message or the skip's reason, in one line
};

// The test cases of a GoogleTest XML report; false when it is not one.
bool readTestCases(const std::string& xml, std::vector<TestCase>& cases) {
  if (xml.find("<testsuites") == std::string::npos) return false;
  std::size_t at = 0;
  while ((at = xml.find("<testcase ", at)) != std::string::npos) {
    // Relies on GoogleTest writing a > inside an attribute as &gt;; a bare one would cut the tag
    // short.
    const std::size_t tagEnd = xml.find('>', at);
    if (tagEnd == std::string::npos) return false;
    const std::string tag = xml.substr(at, tagEnd - at + 1);
    std::string body;
    if (tag.ends_with("/>")) {
      at = tagEnd + 1;
    } else {
      const std::size_t close = xml.find("</testcase>", tagEnd);
      if (close == std::string::npos) return false;
      body = xml.substr(tagEnd + 1, close - tagEnd - 1);
      // The closing tag does not match "<testcase ", so the search goes on to the next case.
      at = close;
    }
    TestCase testCase;
    testCase.name = unescapeXml(attribute(tag, "classname") + "." + attribute(tag, "name"));
    const std::size_t failure = body.find("<failure");
    const std::size_t skip = body.find("<skipped");
    // A failure outranks a skip in the same test. However many failures it holds, the test counts
    // once, with the first one's message.
    if (failure != std::string::npos) {
      testCase.outcome = TestCase::Outcome::Failed;
      testCase.why = oneLineMessage(unescapeXml(attribute(body.substr(failure), "message")));
    } else if (attribute(tag, "result") == "skipped" || skip != std::string::npos) {
      testCase.outcome = TestCase::Outcome::Skipped;
      if (skip != std::string::npos)
        testCase.why = oneLineMessage(unescapeXml(attribute(body.substr(skip), "message")));
    } else if (attribute(tag, "status") == "notrun") {
      testCase.outcome = TestCase::Outcome::Skipped;
      // GoogleTest lists a test it did not run, such as one named DISABLED_, with the status
      // "notrun".
      testCase.why = L"disabled";
    } else {
      testCase.outcome = TestCase::Outcome::Passed;
    }
    cases.push_back(testCase);
  }
  return true;
}

}  // namespace

Counts runTestProgram(const Part& part, const std::wstring& name, Report& report) {
  const std::wstring& folder = part.folder;
  const std::wstring& results = part.results;
  // An earlier run's report is deleted before the start; otherwise a program that dies before
  // writing its own would be counted from the old one.
  const std::wstring xmlName = name + L".xml";
  ::DeleteFileW((results + L"\\" + xmlName).c_str());
  // The report is given as a bare file name, which GoogleTest resolves against the folder the
  // program starts in. That has to be the results folder, where the report is read below.
  const std::wstring commandLine =
      quoted(folder + L"\\tests\\" + name + L".exe") + L" --gtest_output=xml:" + xmlName;
  const DWORD timeout = timeoutOr(kProgramTimeoutMs);
  const Finished finished =
      runLogged(commandLine, results, results + L"\\" + name + L".log", timeout);

  Counts counts;
  std::vector<TestCase> cases;
  std::string xml;
  std::wstring problem;
  if (!readFile(results + L"\\" + xmlName, xml)) {
    problem = L"no test report";
  } else if (!readTestCases(xml, cases)) {
    // The cases read before the break stay in the list and are still counted, beside the one
    // failure for the report.
    problem = L"an unreadable test report";
  } else if (cases.empty()) {
    problem = L"no test ran";
  }
  // Held back until the program's own line, with its totals, has been shown.
  std::vector<std::wstring> details;
  for (const TestCase& testCase : cases) {
    switch (testCase.outcome) {
      case TestCase::Outcome::Passed:
        ++counts.passed;
        break;
      case TestCase::Outcome::Failed:
        ++counts.failed;
        details.push_back(L"    FAILED  " + testCase.name + L": " + testCase.why);
        break;
      case TestCase::Outcome::Skipped:
        ++counts.skipped;
        details.push_back(L"    SKIPPED " + testCase.name + L": " + testCase.why);
        break;
    }
  }
  // GoogleTest exits with 0 only when no test failed. Exit code 3 with no failure in the report,
  // as after a crash at shutdown, is unexplained, and so is 0 with two failures. This has to be
  // worked out before the program's own failure is added to the count.
  const bool exitExplained =
      finished.started && !finished.timedOut && (finished.exitCode == 0) == (counts.failed == 0);
  // An earlier problem keeps its place, so a program adds at most one failure of its own.
  if (problem.empty() && !exitExplained) problem = L"an exit code its report does not explain";
  if (!problem.empty()) ++counts.failed;

  report.shown(L"  " + part.name + L"/" + name + L": " + countsText(counts) + L" (" +
               howItEnded(finished, timeout) + integrityText({finished.integrity}) + L")");
  if (!problem.empty()) {
    report.shown(L"    FAILED  " + name + L" itself: " + problem + L"; its output is in results\\" +
                 part.name + L"\\" + name + L".log");
  }
  for (const std::wstring& detail : details) report.shown(detail);
  return counts;
}

std::vector<std::wstring> testPrograms(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW((folder + L"\\tests\\*_tests.exe").c_str(), &found);
  // Also the way out when the folder is missing; main counts an empty list as a failure for a part
  // that this Windows can run.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    // Cuts the four characters of ".exe": "core_tests.exe" becomes "core_tests", the name a user
    // gives on the command line.
    names.push_back(name.substr(0, name.size() - 4));
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  // The order in which Windows finds files depends on the file system; sorting gives each run and
  // report the same one.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace runner
