// Runs every test of the unpacked test bundle on the Windows it is started
// on, for each build whose part it holds and this Windows can run (x64\ and
// x86\): each GoogleTest program in the part's tests\, then the end-to-end
// scenarios of e2e\ on the part's program, through Python's py launcher when
// there is one. Writes test-report.txt beside itself and ends with the one
// line "N passed, N failed, N skipped"; the exit code is 1 when anything
// failed.
//
//   test_runner.exe [part...]    part: x64 or x86 for that build alone; a
//                                program's name without .exe, or e2e
//
// Everything it writes goes into its own folder (results\ and the report);
// the programs it runs keep their scratch files in %TEMP%. While the
// scenarios run it sets the session's foreground lock timeout to 0, and
// gives back what it found; the report says whether it did. It is a 32-bit
// program, so that it runs on every Windows.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/unique_handle.h"
#include "resources/version.h"

namespace {

// How long one program or one scenario may take before it is ended (a
// prompt or a box that nobody answers) and counted as failed.
constexpr DWORD kProgramTimeoutMs = 10 * 60 * 1000;
constexpr DWORD kScenarioTimeoutMs = 5 * 60 * 1000;
constexpr int kScenarioSkipped = 77;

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

std::wstring countsText(const Counts& counts) {
  return std::to_wstring(counts.passed) + L" passed, " + std::to_wstring(counts.failed) +
         L" failed, " + std::to_wstring(counts.skipped) + L" skipped";
}

std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::wstring fromUtf8(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, text.data(), size);
  return text;
}

// A console shows the text as it is; a pipe or a file gets UTF-8.
void say(const std::wstring& line) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const std::wstring text = line + L"\r\n";
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(out, &mode)) {
    ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else {
    const std::string bytes = toUtf8(text);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

// The report, which the console sees a line at a time as well where asked.
class Report {
 public:
  void line(const std::wstring& text) { text_ += text + L"\r\n"; }
  void shown(const std::wstring& text) {
    line(text);
    say(text);
  }
  bool writeTo(const std::wstring& path) const {
    // With a byte-order mark, so that older Notepads read it as UTF-8.
    const std::string bytes = "\xEF\xBB\xBF" + toUtf8(text_);
    const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr) &&
           written == bytes.size();
  }

 private:
  std::wstring text_;
};

std::wstring errorText(DWORD error) { return L"error " + std::to_wstring(error); }

std::wstring ownFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  return path.substr(0, path.find_last_of(L'\\'));
}

bool readFile(const std::wstring& path, std::string& bytes) {
  const UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  bytes.clear();
  char block[65536];
  DWORD got = 0;
  while (::ReadFile(file.get(), block, sizeof block, &got, nullptr) && got != 0)
    bytes.append(block, got);
  return true;
}

std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// ---------------------------------------------------------------- processes

struct Finished {
  bool started = false;
  DWORD startError = 0;
  bool timedOut = false;
  DWORD exitCode = 0;
  std::wstring integrity;  // the process' integrity level, as integrityLevel() names it
};

// The integrity level of a process' token. SendInput reaches no window of a
// process at a higher level (User Interface Privilege Isolation), so the
// scenarios need the program and the probe at the same one.
std::wstring integrityLevel(HANDLE process) {
  HANDLE token = nullptr;  // owned below, once opened
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
    return L"unknown (" + errorText(::GetLastError()) + L")";
  const UniqueKernelHandle ownedToken(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  std::vector<unsigned char> label(size);
  if (size == 0 || !::GetTokenInformation(token, TokenIntegrityLevel, label.data(), size, &size))
    return L"unknown (" + errorText(::GetLastError()) + L")";
  const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
  const DWORD level = *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u);
  switch (level) {
    case SECURITY_MANDATORY_UNTRUSTED_RID:
      return L"untrusted";
    case SECURITY_MANDATORY_LOW_RID:
      return L"low";
    case SECURITY_MANDATORY_MEDIUM_RID:
      return L"medium";
    case SECURITY_MANDATORY_MEDIUM_RID + 0x100:  // medium plus, which winnt.h here lacks
      return L"medium plus";
    case SECURITY_MANDATORY_HIGH_RID:
      return L"high";
    case SECURITY_MANDATORY_SYSTEM_RID:
      return L"system";
  }
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%04lX", static_cast<unsigned long>(level));
  return text;
}

// A list of the handles a new process inherits, and nothing else: a test
// program that outlives its job (the job refused, or a program it started
// outside it) must not hold the runner's own output open, which the
// workflow's step waits on to its end.
class InheritedHandles {
 public:
  InheritedHandles(HANDLE first, HANDLE second) : handles_{first, second} {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = ::GetLastError();
      return;
    }
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                     sizeof handles_, nullptr, nullptr))
      error_ = ::GetLastError();
  }
  ~InheritedHandles() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  // The list, or nothing with the error when the system refused it.
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return error_ == 0 ? list_ : nullptr; }
  DWORD error() const { return error_; }

 private:
  HANDLE handles_[2];
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = 0;
};

// Runs a command line in `folder` with its output in `logPath`, to its end
// or the timeout; a job holds whatever it starts, so a timeout ends all.
Finished runLogged(const std::wstring& commandLine, const std::wstring& folder,
                   const std::wstring& logPath, DWORD timeoutMs) {
  Finished result;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueFile log(::CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log) {
    result.startError = ::GetLastError();
    return result;
  }
  UniqueFile nothing(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nothing) {
    result.startError = ::GetLastError();
    return result;
  }
  const InheritedHandles inherited(nothing.get(), log.get());
  if (!inherited.list()) {
    result.startError = inherited.error();
    return result;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nothing.get();
  startup.StartupInfo.hStdOutput = log.get();
  startup.StartupInfo.hStdError = log.get();
  startup.lpAttributeList = inherited.list();
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  PROCESS_INFORMATION process{};
  const UniqueKernelHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  result.started = ::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE,
                                    CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                    folder.c_str(), &startup.StartupInfo, &process);
  if (!result.started) result.startError = ::GetLastError();
  // The program has its own copies; ours would keep the log open.
  log.reset();
  nothing.reset();
  if (!result.started) return result;
  const UniqueKernelHandle started(process.hProcess);
  const UniqueKernelHandle thread(process.hThread);
  // Without the job (a system that refuses a nested one) the program alone
  // is ended on a timeout.
  const bool inJob = job && ::AssignProcessToJobObject(job.get(), started.get());
  result.integrity = integrityLevel(started.get());
  ::ResumeThread(thread.get());
  if (::WaitForSingleObject(started.get(), timeoutMs) == WAIT_TIMEOUT) {
    result.timedOut = true;
    if (inJob) {
      ::TerminateJobObject(job.get(), 1);
    } else {
      ::TerminateProcess(started.get(), 1);
    }
    ::WaitForSingleObject(started.get(), 10000);
  }
  ::GetExitCodeProcess(started.get(), &result.exitCode);
  return result;
}

// PERONTA_TEST_TIMEOUT, in seconds, stands for either bound when set: more
// for a slow machine, a few for the bundle's own test.
DWORD timeoutOr(DWORD standardMs) {
  wchar_t text[16];
  const DWORD length = ::GetEnvironmentVariableW(L"PERONTA_TEST_TIMEOUT", text, 16);
  if (length == 0 || length >= 16) return standardMs;
  const unsigned long seconds = std::wcstoul(text, nullptr, 10);
  return seconds == 0 || seconds > 86400 ? standardMs : static_cast<DWORD>(seconds * 1000);
}

// "; integrity level high", or the levels seen; nothing when none was read.
std::wstring integrityText(std::set<std::wstring> levels) {
  levels.erase(std::wstring());
  std::wstring text;
  for (const std::wstring& level : levels) text += (text.empty() ? L"" : L", ") + level;
  if (text.empty()) return {};
  return (levels.size() > 1 ? L"; integrity levels " : L"; integrity level ") + text;
}

std::wstring howItEnded(const Finished& finished, DWORD timeoutMs) {
  if (!finished.started) return L"could not be started (" + errorText(finished.startError) + L")";
  if (finished.timedOut) return L"ended after " + std::to_wstring(timeoutMs / 1000) + L" s";
  return L"exit code " + std::to_wstring(finished.exitCode);
}

// ------------------------------------------------------ GoogleTest reports

std::wstring unescapeXml(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      plain += text[i];
      continue;
    }
    const std::size_t end = text.find(';', i);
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
      const unsigned long code = name[1] == 'x' ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                : std::strtoul(name.c_str() + 1, nullptr, 10);
      // GoogleTest escapes line ends and the like: ASCII is all it needs.
      plain += code < 0x80 ? static_cast<char>(code) : '?';
    } else {
      plain += text.substr(i, end - i + 1);
    }
    i = end;
  }
  return fromUtf8(plain);
}

// The value of `name="..."` within a tag's text, or empty.
std::string attribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t start = tag.find(key);
  if (start == std::string::npos) return {};
  const std::size_t from = start + key.size();
  const std::size_t end = tag.find('"', from);
  return end == std::string::npos ? std::string() : tag.substr(from, end - from);
}

std::wstring firstLine(const std::wstring& text) {
  const std::size_t end = text.find_first_of(L"\r\n");
  return end == std::wstring::npos ? text : text.substr(0, end);
}

// GoogleTest's message in one line: the source line it names first (a path
// on the machine that built it) left out, the other lines joined.
std::wstring oneLineMessage(const std::wstring& message) {
  std::wstring text = message;
  const std::size_t firstEnd = text.find(L'\n');
  if (firstEnd != std::wstring::npos) {
    const std::wstring first = text.substr(0, firstEnd);
    const std::size_t colon = first.find_last_of(L':');
    if (colon != std::wstring::npos && colon + 1 < first.size() &&
        first.find_first_not_of(L"0123456789", colon + 1) == std::wstring::npos) {
      text.erase(0, firstEnd + 1);
    }
  }
  std::wstring joined;
  for (wchar_t c : text) {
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
      at = close;
    }
    TestCase testCase;
    testCase.name = unescapeXml(attribute(tag, "classname") + "." + attribute(tag, "name"));
    const std::size_t failure = body.find("<failure");
    const std::size_t skip = body.find("<skipped");
    if (failure != std::string::npos) {
      testCase.outcome = TestCase::Outcome::Failed;
      testCase.why = oneLineMessage(unescapeXml(attribute(body.substr(failure), "message")));
    } else if (attribute(tag, "result") == "skipped" || skip != std::string::npos) {
      testCase.outcome = TestCase::Outcome::Skipped;
      if (skip != std::string::npos)
        testCase.why = oneLineMessage(unescapeXml(attribute(body.substr(skip), "message")));
    } else if (attribute(tag, "status") == "notrun") {
      testCase.outcome = TestCase::Outcome::Skipped;
      testCase.why = L"disabled";
    } else {
      testCase.outcome = TestCase::Outcome::Passed;
    }
    cases.push_back(testCase);
  }
  return true;
}

// One GoogleTest program, counted test by test from its XML report. A
// program that leaves no report, runs no test, or ends with an exit code
// that its report does not explain counts one failure more.
Counts runTestProgram(const Part& part, const std::wstring& name, Report& report) {
  const std::wstring& folder = part.folder;
  const std::wstring& results = part.results;
  const std::wstring xmlName = name + L".xml";
  ::DeleteFileW((results + L"\\" + xmlName).c_str());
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
    problem = L"an unreadable test report";
  } else if (cases.empty()) {
    problem = L"no test ran";
  }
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
  const bool exitExplained =
      finished.started && !finished.timedOut && (finished.exitCode == 0) == (counts.failed == 0);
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
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    names.push_back(name.substr(0, name.size() - 4));
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

// -------------------------------------------------------------- scenarios

// The lines of a program's output that hold anything.
std::vector<std::wstring> nonEmptyLines(const std::string& output) {
  std::vector<std::wstring> lines;
  const std::wstring text = fromUtf8(output);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The last `count` of them, joined into one line.
std::wstring lastLines(const std::string& output, std::size_t count) {
  const std::vector<std::wstring> lines = nonEmptyLines(output);
  std::wstring joined;
  for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    joined += (joined.empty() ? L"" : L" / ") + lines[i];
  return joined.empty() ? L"(no output)" : joined;
}

// Python 3 through the py launcher, or why there is none.
bool findPython(const std::wstring& results, std::wstring& launcher, std::wstring& why) {
  // PATH alone: SearchPathW's own order would take a py.exe from the
  // current folder too.
  std::vector<wchar_t> path(32768);
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
  path.push_back(L'\0');
  wchar_t found[MAX_PATH];
  if (!::SearchPathW(path.data(), L"py.exe", nullptr, MAX_PATH, found, nullptr)) {
    why = L"no Python launcher (py.exe) on PATH; install Python 3 from python.org to run them";
    return false;
  }
  launcher = found;
  const std::wstring log = results + L"\\python.log";
  const Finished check = runLogged(quoted(launcher) + L" -3 -c \"import sys; print(sys.version)\"",
                                   results, log, 60000);
  std::string output;
  readFile(log, output);
  if (!check.started || check.timedOut || check.exitCode != 0) {
    why = L"py.exe found, but no Python 3 (" + howItEnded(check, 60000) + L"): " +
          lastLines(output, 2);
    return false;
  }
  why = L"Python " + firstLine(fromUtf8(output)) + L" through " + launcher;
  return true;
}

// The one file a part's folder holds that matches `pattern`, or empty.
std::wstring onlyFile(const std::wstring& folder, const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return {};
  std::wstring name = found.cFileName;
  if (::FindNextFileW(find, &found)) name.clear();
  ::FindClose(find);
  return name.empty() ? name : folder + L"\\" + name;
}

// Every scenario that e2e.py lists, each run on its own through `launcher`
// on the part's program.
Counts runEachScenario(const std::wstring& top, const Part& part, const std::wstring& launcher,
                       Report& report) {
  const std::wstring& folder = part.folder;
  const std::wstring& results = part.results;
  const std::wstring tag = L"  " + part.name + L"/e2e: ";
  // Python's output in UTF-8 whatever the console's code page.
  ::SetEnvironmentVariableW(L"PYTHONUTF8", L"1");
  ::SetEnvironmentVariableW(L"PYTHONIOENCODING", L"utf-8");
  const std::wstring driver = quoted(launcher) + L" -3 " + quoted(top + L"\\e2e\\e2e.py");
  const std::wstring listLog = results + L"\\e2e-list.log";
  const Finished listed = runLogged(driver + L" --list", results, listLog, 60000);
  std::string list;
  readFile(listLog, list);
  if (!listed.started || listed.timedOut || listed.exitCode != 0) {
    report.shown(L"    FAILED  e2e.py --list: " + howItEnded(listed, 60000) + L": " +
                 lastLines(list, 3));
    return Counts{.failed = 1};
  }
  const std::vector<std::wstring> scenarios = nonEmptyLines(list);
  if (scenarios.empty()) {
    report.shown(L"    FAILED  e2e.py --list named no scenario");
    return Counts{.failed = 1};
  }

  const std::wstring artifacts = results + L"\\e2e";
  ::CreateDirectoryW(artifacts.c_str(), nullptr);
  const std::wstring arguments = L" --exe " + quoted(folder + L"\\program\\ペロンタ.exe") +
                                 L" --probe " + quoted(folder + L"\\probe\\window_probe.exe") +
                                 L" --recorder " +
                                 quoted(folder + L"\\tests\\record_command_line.exe") +
                                 L" --archive " + quoted(onlyFile(folder + L"\\release", L"*.zip"));
  Counts scenarioCounts;
  std::vector<std::wstring> details;
  std::set<std::wstring> integrity;
  const DWORD timeout = timeoutOr(kScenarioTimeoutMs);
  for (const std::wstring& scenario : scenarios) {
    const std::wstring log = artifacts + L"\\" + scenario + L".log";
    ::CreateDirectoryW((artifacts + L"\\" + scenario).c_str(), nullptr);
    const Finished run = runLogged(driver + L" --scenario " + scenario + arguments +
                                       L" --artifacts " + quoted(artifacts + L"\\" + scenario),
                                   results, log, timeout);
    integrity.insert(run.integrity);
    std::string output;
    readFile(log, output);
    if (run.started && !run.timedOut && run.exitCode == 0) {
      ++scenarioCounts.passed;
    } else if (run.started && !run.timedOut && run.exitCode == kScenarioSkipped) {
      ++scenarioCounts.skipped;
      details.push_back(L"    SKIPPED e2e." + scenario + L": " + lastLines(output, 1));
    } else {
      ++scenarioCounts.failed;
      details.push_back(L"    FAILED  e2e." + scenario + L" (" + howItEnded(run, timeout) + L"): " +
                        lastLines(output, 2));
    }
  }
  report.shown(tag + countsText(scenarioCounts) + L" (" + std::to_wstring(scenarios.size()) +
               L" scenarios" + integrityText(integrity) + L")");
  for (const std::wstring& detail : details) report.shown(detail);
  return scenarioCounts;
}

// ------------------------------------------------------ the foreground lock

// Windows refuses SetForegroundWindow to a process that may not set the
// foreground until the foreground lock timeout after the user's last input
// has passed, and every SendInput is such input: with the hosted runner's
// own console in front, a scenario's new program would stay behind it. So
// the timeout is 0 while the scenarios run, for this session only (the user
// profile is not written), and given back afterwards; also when the runner
// is ended from its console (Ctrl+C, the window closed, sign-out).
class ForegroundLockLifted {
 public:
  ForegroundLockLifted() {
    read_ = ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &before_, 0);
    if (!read_) {
      error_ = ::GetLastError();
      return;
    }
    if (before_ == 0) return;
    pending().store(before_);
    ::SetConsoleCtrlHandler(giveBackOnExit, TRUE);
    lifted_ = set(0);
    if (!lifted_) {
      error_ = ::GetLastError();
      pending().store(kNothingPending);
    }
  }
  ~ForegroundLockLifted() { giveBack(); }
  ForegroundLockLifted(const ForegroundLockLifted&) = delete;
  ForegroundLockLifted& operator=(const ForegroundLockLifted&) = delete;

  // Sets the timeout back to what it was, once.
  void giveBack() {
    if (pending().exchange(kNothingPending) == kNothingPending) return;
    givenBack_ = set(before_);
    if (!givenBack_) error_ = ::GetLastError();
    ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &after_, 0);
    givenBack_ = givenBack_ && after_ == before_;
  }

  // Whether a setting the run changed is still changed.
  bool leftChanged() const { return lifted_ && !givenBack_; }

  // The report's line, once given back.
  std::wstring describe() const {
    const std::wstring head = L"Foreground lock timeout: ";
    if (!read_) return head + L"unreadable (" + errorText(error_) + L"); not changed";
    const std::wstring before = milliseconds(before_);
    if (before_ == 0)
      return head + before + L", which lets any program take the foreground; not changed";
    if (!lifted_)
      return head + before + L"; Windows refused to set it to 0 (" + errorText(error_) +
             L"), so the scenarios ran with it";
    const std::wstring changed = head + before + L"; 0 while the scenarios ran";
    if (givenBack_) return changed + L"; given back (" + milliseconds(after_) + L" again)";
    return changed + L"; NOT given back (" + errorText(error_) + L", it is " +
           milliseconds(after_) + L" now): sign out and in again to have " + before + L" back";
  }

  // The line when no scenario ran, and nothing was changed.
  static std::wstring untouched() {
    DWORD timeout = 0;
    if (!::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0))
      return L"Foreground lock timeout: unreadable (" + errorText(::GetLastError()) +
             L"); not changed, no scenario ran";
    return L"Foreground lock timeout: " + milliseconds(timeout) + L"; not changed, no scenario ran";
  }

 private:
  static constexpr DWORD kNothingPending = MAXDWORD;

  // The value to give back when the runner is ended, as the console handler
  // runs on a thread of its own.
  static std::atomic<DWORD>& pending() {
    static std::atomic<DWORD> value{kNothingPending};
    return value;
  }

  static bool set(DWORD timeout) {
    // 0 for fWinIni: this session only, never the user profile.
    return ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                                   reinterpret_cast<void*>(static_cast<ULONG_PTR>(timeout)), 0);
  }

  static BOOL WINAPI giveBackOnExit(DWORD) {
    const DWORD before = pending().exchange(kNothingPending);
    if (before != kNothingPending) set(before);
    // The system's own handling then ends the runner.
    return FALSE;
  }

  static std::wstring milliseconds(DWORD value) { return std::to_wstring(value) + L" ms"; }

  DWORD before_ = 0;
  DWORD after_ = 0;
  bool read_ = false;
  bool lifted_ = false;
  bool givenBack_ = false;
  DWORD error_ = 0;
};

// A part's scenarios through Python's py launcher, or their skip when there
// is none. The foreground lock is lifted before the first scenario of the
// run, in `lock`, and given back at its end.
Counts runScenarios(const std::wstring& top, const Part& part, Report& report,
                    std::optional<ForegroundLockLifted>& lock) {
  std::wstring launcher;
  std::wstring why;
  if (!findPython(part.results, launcher, why)) {
    report.shown(L"  " + part.name + L"/e2e: skipped: " + why);
    return Counts{.skipped = 1};
  }
  report.shown(L"  " + part.name + L"/e2e: " + why);
  if (!lock) lock.emplace();
  return runEachScenario(top, part, launcher, report);
}

// Gives the foreground lock timeout back once the scenarios of every part
// have run, and the report's line on it; a timeout left changed fails the
// run.
std::wstring giveBackForegroundLock(std::optional<ForegroundLockLifted>& lock, Counts& total,
                                    Report& report) {
  if (!lock) return ForegroundLockLifted::untouched();
  lock->giveBack();
  if (lock->leftChanged()) {
    ++total.failed;
    report.shown(L"    FAILED  the foreground lock timeout was not given back");
  }
  return lock->describe();
}

// ------------------------------------------------------------- the system

// A function of a system DLL that older systems (or Windows itself) lack.
template <typename Function>
Function systemFunction(const wchar_t* module, const char* name) {
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(module), name);
  // Through the type that stands for any function, which the cast allows.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using SetThreadDpiAwarenessContextCall = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetDpiForSystemCall = UINT(WINAPI*)();
using IsWow64Process2Call = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
using WineGetVersionCall = const char*(CDECL*)();

std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t value[512];
  DWORD size = sizeof value;
  // The 64-bit view: this program is 32-bit.
  if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value,
                     &size) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

bool registryNumber(HKEY root, const wchar_t* key, const wchar_t* name, DWORD& number) {
  DWORD size = sizeof number;
  return ::RegGetValueW(root, key, name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &number,
                        &size) == ERROR_SUCCESS;
}

std::wstring windowsName(const OSVERSIONINFOEXW& version) {
  const DWORD build = version.dwBuildNumber;
  if (version.dwMajorVersion != 10) {
    return L"Windows " + std::to_wstring(version.dwMajorVersion) + L"." +
           std::to_wstring(version.dwMinorVersion);
  }
  if (version.wProductType == VER_NT_WORKSTATION) {
    return build >= 22000 ? L"Windows 11" : L"Windows 10";
  }
  if (build >= 26100) return L"Windows Server 2025";
  if (build >= 20348) return L"Windows Server 2022";
  if (build >= 17763) return L"Windows Server 2019";
  if (build >= 14393) return L"Windows Server 2016";
  return L"Windows Server";
}

std::wstring machineName(USHORT machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return L"64-bit (x64)";
    case IMAGE_FILE_MACHINE_ARM64:
      return L"64-bit (ARM64)";
    case IMAGE_FILE_MACHINE_I386:
      return L"32-bit (x86)";
  }
  return L"machine 0x" + std::to_wstring(machine);
}

// Whether this Windows runs x64 programs: a 64-bit x64 Windows does, and
// Windows 11 on ARM emulates them; a 32-bit Windows cannot.
bool x64Runs(USHORT nativeMachine) {
  if (nativeMachine == IMAGE_FILE_MACHINE_AMD64) return true;
  if (nativeMachine != IMAGE_FILE_MACHINE_ARM64) return false;
  using GuestSupported = HRESULT(WINAPI*)(USHORT, BOOL*);
  const auto supported =
      systemFunction<GuestSupported>(L"kernel32.dll", "IsWow64GuestMachineSupported");
  BOOL runs = FALSE;
  return supported && SUCCEEDED(supported(IMAGE_FILE_MACHINE_AMD64, &runs)) && runs;
}

std::wstring x64Refused(USHORT nativeMachine) {
  return nativeMachine == IMAGE_FILE_MACHINE_I386
             ? L"a 32-bit Windows runs no 64-bit program"
             : L"this Windows on " + machineName(nativeMachine) + L" does not emulate x64";
}

// The system's own machine: IsWow64Process2 where there is one (Windows 10
// 1511 and later), else what GetNativeSystemInfo says; and whether this
// 32-bit program runs under WOW64.
USHORT nativeMachine(BOOL& wow64) {
  USHORT processMachine = 0;
  USHORT native = 0;
  const auto isWow64Process2 =
      systemFunction<IsWow64Process2Call>(L"kernel32.dll", "IsWow64Process2");
  wow64 = FALSE;
  if (isWow64Process2 && isWow64Process2(::GetCurrentProcess(), &processMachine, &native)) {
    wow64 = processMachine != IMAGE_FILE_MACHINE_UNKNOWN;
    return native;
  }
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  SYSTEM_INFO system{};
  ::GetNativeSystemInfo(&system);
  return system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64   ? IMAGE_FILE_MACHINE_AMD64
         : system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? IMAGE_FILE_MACHINE_ARM64
                                                                         : IMAGE_FILE_MACHINE_I386;
}

// The display as the scenarios meet it: the program has no DPI manifest, so
// at more than 96 dpi Windows scales its window, and a screenshot's pixels
// and the driver's coordinates are no longer the window's own. Read from a
// thread that is aware of DPI, since an unaware one is told 96 (Microsoft
// Learn, GetDpiForSystem); where there is no such call (before Windows 10
// 1607), from the screen's device context.
std::wstring displayText() {
  const auto setAwareness = systemFunction<SetThreadDpiAwarenessContextCall>(
      L"user32.dll", "SetThreadDpiAwarenessContext");
  const auto dpiForSystem = systemFunction<GetDpiForSystemCall>(L"user32.dll", "GetDpiForSystem");
  const DPI_AWARENESS_CONTEXT previous =
      setAwareness ? setAwareness(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE) : nullptr;
  UINT dpi = 0;
  std::wstring how = L"GetDpiForSystem";
  if (dpiForSystem && previous) {
    dpi = dpiForSystem();
  } else {
    how = L"GetDeviceCaps";
    const HDC screen = ::GetDC(nullptr);
    if (screen) {
      dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSX));
      ::ReleaseDC(nullptr, screen);
    }
  }
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  const int monitors = ::GetSystemMetrics(SM_CMONITORS);
  if (previous) setAwareness(previous);
  std::wstring scaling = L"scaling unknown";
  if (dpi != 0) {
    scaling = std::to_wstring(dpi) + L" dpi (" + std::to_wstring((dpi * 100 + 48) / 96) + L" %)";
    if (dpi != 96)
      scaling += L", at which Windows scales the program: it declares no DPI awareness";
  }
  std::wstring line = L"Display: " + std::to_wstring(width) + L" x " + std::to_wstring(height) +
                      L" pixels, " + scaling + L", by " + how;
  if (monitors > 1)
    line += L"; " + std::to_wstring(monitors) + L" monitors, the primary one's size";
  return line;
}

void describeSystem(Report& report) {
  const auto wineVersion = systemFunction<WineGetVersionCall>(L"ntdll.dll", "wine_get_version");
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  const auto rtlGetVersion = systemFunction<RtlGetVersionCall>(L"ntdll.dll", "RtlGetVersion");
  if (rtlGetVersion) rtlGetVersion(&version);

  const wchar_t* current = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  std::wstring line = L"Windows: " + windowsName(version) + L", version " +
                      std::to_wstring(version.dwMajorVersion) + L"." +
                      std::to_wstring(version.dwMinorVersion) + L"." +
                      std::to_wstring(version.dwBuildNumber);
  DWORD revision = 0;
  if (registryNumber(HKEY_LOCAL_MACHINE, current, L"UBR", revision))
    line += L"." + std::to_wstring(revision);
  for (const wchar_t* name : {L"DisplayVersion", L"EditionID", L"ProductName"}) {
    const std::wstring value = registryText(HKEY_LOCAL_MACHINE, current, name);
    if (!value.empty()) line += std::wstring(L"; ") + name + L" " + value;
  }
  report.line(line);
  report.line(wineVersion ? L"Wine: yes, " + fromUtf8(wineVersion()) +
                                L" (not a real Windows: what Wine does not show is not tested)"
                          : L"Wine: no");

  // Which system, and how each build's programs run on it.
  BOOL wow64 = FALSE;
  const USHORT nativeMachine = ::nativeMachine(wow64);
  report.line(L"System: " + machineName(nativeMachine) + L"; the x86 test programs are 32-bit, " +
              (wow64 ? L"running under WOW64" : L"not under WOW64 (a 32-bit Windows)") +
              L"; the x64 ones " +
              (x64Runs(nativeMachine) ? L"run natively"
                                      : L"cannot run here (" + x64Refused(nativeMachine) + L")"));

  // The account: elevated or not, and an administrator or not.
  HANDLE token = nullptr;  // owned below, once opened
  std::wstring account = L"Account: ";
  wchar_t user[256];
  DWORD userLength = 256;
  if (::GetUserNameW(user, &userLength)) account += std::wstring(user) + L"; ";
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    const UniqueKernelHandle ownedToken(token);
    TOKEN_ELEVATION elevation{};
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    const bool knowsElevation =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    BOOL member = FALSE;
    if (::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                   0, 0, 0, 0, 0, &administrators)) {
      ::CheckTokenMembership(nullptr, administrators, &member);
      ::FreeSid(administrators);
    }
    account += !knowsElevation             ? L"elevation unknown"
               : elevation.TokenIsElevated ? L"elevated"
                                           : L"not elevated";
    account += type == TokenElevationTypeFull      ? L" (full token of an administrator)"
               : type == TokenElevationTypeLimited ? L" (limited token of an administrator)"
                                                   : L" (no split token)";
    account += member ? L"; in Administrators" : L"; not in Administrators (as this token runs)";
  } else {
    account += L"token unreadable (" + errorText(::GetLastError()) + L")";
  }
  report.line(account);

  const wchar_t* policies = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
  DWORD enableLua = 0;
  std::wstring uac = L"UAC: ";
  if (registryNumber(HKEY_LOCAL_MACHINE, policies, L"EnableLUA", enableLua)) {
    uac += (enableLua ? L"on" : L"off") + std::wstring(L" (EnableLUA = ") +
           std::to_wstring(enableLua) + L")";
    DWORD consent = 0;
    if (registryNumber(HKEY_LOCAL_MACHINE, policies, L"ConsentPromptBehaviorAdmin", consent))
      uac += L"; ConsentPromptBehaviorAdmin = " + std::to_wstring(consent);
  } else {
    uac += L"EnableLUA not set";
  }
  report.line(uac);
  report.line(displayText());
}

// Each part asked for by name that the bundle does not have: a failure, so
// that a mistyped name is not a run of nothing that passes.
Counts unknownParts(const std::vector<std::wstring>& parts,
                    const std::vector<std::wstring>& programs, Report& report) {
  Counts missing;
  for (const std::wstring& part : parts) {
    if (part == L"e2e" || std::find(programs.begin(), programs.end(), part) != programs.end())
      continue;
    ++missing.failed;
    report.shown(L"    FAILED  no such part: " + part);
  }
  return missing;
}

std::wstring utcNow() {
  SYSTEMTIME now;
  ::GetSystemTime(&now);
  wchar_t text[64];
  std::swprintf(text, 64, L"%04u-%02u-%02u %02u:%02u:%02u UTC", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring folder = ownFolder();
  const std::vector<std::wstring> builds = {L"x64", L"x86"};
  std::vector<std::wstring> parts;  // programs and e2e, of the builds asked for
  std::vector<std::wstring> buildsAsked;
  for (int i = 1; i < argc; ++i) {
    const std::wstring part = argv[i];
    (std::find(builds.begin(), builds.end(), part) != builds.end() ? buildsAsked : parts)
        .push_back(part);
  }
  const auto wanted = [&](const std::wstring& part) {
    return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
  };

  Report report;
  report.line(L"Test report of peronta-" PERONTA_VERSION_TEXT "-tests");
  report.line(L"Run: " + utcNow() + L", in " + folder);
  describeSystem(report);
  report.line(L"");
  const std::wstring results = folder + L"\\results";
  if (!::CreateDirectoryW(results.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    say(L"cannot make " + results + L" (" + errorText(::GetLastError()) + L")");
    say(L"0 passed, 1 failed, 0 skipped");
    return 1;
  }

  BOOL wow64 = FALSE;
  const USHORT machine = nativeMachine(wow64);
  Counts total;
  std::optional<ForegroundLockLifted> lock;  // lifted once scenarios run
  std::vector<std::wstring> programsSeen;
  std::vector<std::wstring> notRun;  // "x64 (why)", said again beside the summary
  report.shown(L"Results (each program's output is in results\\):");
  for (const std::wstring& build : builds) {
    if (!buildsAsked.empty() &&
        std::find(buildsAsked.begin(), buildsAsked.end(), build) == buildsAsked.end())
      continue;
    Part part{build, folder + L"\\" + build, results + L"\\" + build, {}};
    if (build == L"x64" && !x64Runs(machine)) part.whyNot = x64Refused(machine);
    std::vector<std::wstring> programs = testPrograms(part.folder);
    programsSeen.insert(programsSeen.end(), programs.begin(), programs.end());
    if (!part.whyNot.empty()) {
      ++total.skipped;
      report.shown(L"  " + build + L": skipped: " + part.whyNot);
      notRun.push_back(build + L" part (" + part.whyNot + L")");
      continue;
    }
    if (programs.empty()) {
      ++total.failed;
      report.shown(L"    FAILED  no test program in " + part.folder + L"\\tests");
    }
    ::CreateDirectoryW(part.results.c_str(), nullptr);
    for (const std::wstring& name : programs) {
      if (wanted(name)) total.add(runTestProgram(part, name, report));
    }
    if (wanted(L"e2e")) total.add(runScenarios(folder, part, report, lock));
  }
  const std::wstring lockLine = giveBackForegroundLock(lock, total, report);
  total.add(unknownParts(parts, programsSeen, report));

  report.line(lockLine);
  report.line(L"");
  for (const std::wstring& build : notRun) report.shown(L"Not run: the " + build);
  const std::wstring summary = countsText(total);
  report.line(summary);
  const std::wstring reportPath = folder + L"\\test-report.txt";
  if (!report.writeTo(reportPath)) {
    say(L"cannot write " + reportPath + L" (" + errorText(::GetLastError()) + L")");
    ++total.failed;
    say(countsText(total));
    return 1;
  }
  say(L"Report: " + reportPath);
  say(summary);
  return total.failed == 0 ? 0 : 1;
}
