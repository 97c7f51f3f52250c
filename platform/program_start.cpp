// Starting a command line as the Run box does: CreateProcessW, then the shell.
#include "platform/program_start.h"

#include <objbase.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dialog_failure.h"
#include "platform/extended_length_path.h"
#include "platform/system_error.h"
#include "platform/message_layout.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

namespace {

// A count as Windows shows sizes: "200,000".
std::u16string grouped(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::u16string text(digits.begin(), digits.end());
  for (std::size_t end = text.size(); end > 3; end -= 3) text.insert(end - 3, 1, u',');
  return text;
}

// The text a system call writes into a buffer: `call(buffer, size)` returns
// the text's length when it fits, the size it needs (its null counted) when
// it does not, and 0 when it fails, which gives nothing.
template <typename Call>
std::optional<std::u16string> systemText(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return fromWide(buffer.data(), length);
    buffer.resize(length);
  }
}

// A command line as Data.txt has it, and as it is started.
struct Line {
  const std::u16string& written;
  std::u16string expanded;
  // The names of its %NAME%s that stayed as written, no such variable being
  // set: each once, joined by "、".
  std::u16string unset;
  const std::u16string& note;  // what ends a failure's message
};

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// A blank to the eye: the full-width space (U+3000) that a Japanese IME types
// for a space looks the same, though Windows separates nothing with it.
bool looksBlank(char16_t c) { return isBlank(c) || c == u'\u3000'; }

bool beginsWithScheme(const std::u16string& line, std::size_t at);

// Adds to `message` where the line's first full-width space stands (its
// character from the line's start, which holds beyond the quoted head too)
// and the word it follows, whole and without the line's quote marks;
// nothing for a line without one. A name may hold one, so the line is
// started as written all the same.
void addFullWidthSpaceHint(std::u16string& message, const std::u16string& line) {
  const std::size_t first = line.find(u'\u3000');
  if (first == std::u16string::npos) return;
  std::size_t wordEnd = first;
  while (wordEnd > 0 && looksBlank(line[wordEnd - 1])) --wordEnd;
  // The word begins after the last blank outside quotes: a quoted path with
  // spaces is one word, as the system takes it.
  std::size_t wordStart = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < wordEnd; ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else if (!quoted && looksBlank(line[i])) {
      wordStart = i + 1;
    }
  }
  std::u16string word;
  // Characters, not UTF-16 units: a surrogate pair is one.
  std::size_t character = 1;
  for (std::size_t i = 0; i < first; ++i) {
    if (line[i] < 0xDC00 || line[i] > 0xDFFF) ++character;
    if (i >= wordStart && i < wordEnd && line[i] != u'"') word += line[i];
  }
  const auto count = static_cast<std::size_t>(std::count(line.begin(), line.end(), u'\u3000'));
  if (count == 1) {
    message += u"\r\rコマンドラインに全角の空白があります。\r場所: ";
  } else {
    message += u"\r\rコマンドラインに全角の空白が ";
    message += grouped(count);
    message += u" 個あります。\r最初の場所: ";
  }
  if (first == 0) {
    message += u"行の先頭";
  } else {
    message += u"先頭から ";
    message += grouped(character);
    message += u" 文字目";
    if (!word.empty()) {
      // "(" and " のあと)" take 10 of the line's 40 columns.
      message += u"\r(";
      message += wordsTail(word, kMessageLineColumns - 10);
      message += u" のあと)";
    }
  }
  message +=
      u"\rプログラムと引数は半角の空白で区切ります。"
      u"\r名前の一部なら、そのままでかまいません。";
}

// Adds to `message` the variables of a %NAME% that stayed as written, for a
// user who meant one; none in a URL, whose "%E6%97%A5" are no names.
void addUnsetVariables(std::u16string& message, const Line& line) {
  if (line.unset.empty() || beginsWithScheme(line.written, 0)) return;
  message += u"\r\r次の環境変数は設定されていません。\r";
  message += quotedLines(u"", line.unset);
  message += u"\r";
  if (line.unset.find(u'、') == std::u16string::npos) {
    std::u16string left = u"%" + line.unset;
    left += u"% は、書いたまま残りました。";
    message += quotedLines(u"", left);
  } else {
    message += u"これらの %名前% は、書いたまま残りました。";
  }
}

// Why a command line did not start (`lead`, then `reason`), quoting the head
// of it as written, and as expanded when that differs: the user fixes the
// one and may need the other to see why.
[[noreturn]] void failStarting(const Line& line, const std::u16string& reason,
                               const char16_t* lead = u"") {
  std::u16string message = u"プログラムを起動できません。\r\r";
  message += quotedLines(u"コマンドライン: ", textHead(line.written, kQuotedCommandLineLength));
  if (line.expanded != line.written) {
    message += u"\r";
    message += quotedLines(u"展開後: ", textHead(line.expanded, kQuotedCommandLineLength));
  }
  message += u"\r\r";
  message += lead;
  message += reason;
  addUnsetVariables(message, line);
  addFullWidthSpaceHint(message, line.written);
  message += line.note;
  throw DialogFailure(FailureKind::ProgramStartFailed, message);
}

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Windows names its variables without regard to case.
bool sameAsciiName(std::u16string_view name, std::u16string_view other) {
  if (name.size() != other.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lowerAscii(name[i]) != lowerAscii(other[i])) return false;
  return true;
}

// The value the Run box sees for a variable. It is a 64-bit program on a
// 64-bit Windows, where these two name the 64-bit folders; a 32-bit program
// sees the "(x86)" ones under the same names.
std::optional<std::u16string> runBoxValue(const std::u16string& name, StartCalls& calls) {
  if (name.empty()) return std::nullopt;
  if constexpr (kMayRunUnderWow64) {
    for (const auto& [seen, runBox] : {std::pair{u"ProgramFiles", u"ProgramW6432"},
                                       std::pair{u"CommonProgramFiles", u"CommonProgramW6432"}}) {
      if (sameAsciiName(name, seen) && calls.underWow64()) {
        if (std::optional<std::u16string> value = calls.environmentVariable(runBox)) return value;
      }
    }
  }
  return calls.environmentVariable(name);
}

// `name` added to `list` unless it is there in any case (%Path% is %PATH%),
// or holds a blank: prose's "50% off and 20% on" means no variable.
void addUnsetName(std::u16string& list, std::u16string_view name) {
  for (const char16_t c : name)
    if (looksBlank(c)) return;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(u'、', at);
    if (end == std::u16string::npos) end = list.size();
    if (sameAsciiName(std::u16string_view(list).substr(at, end - at), name)) return;
    at = end + 1;
  }
  if (!list.empty()) list += u'、';
  list += name;
}

// The line with each %NAME% of a variable that is set replaced by its value.
// A "%" that begins no such name stays as written, and the next one may
// begin a name: "100%E6%97%A5" and "50% off" keep their signs. The names
// tried and not set go to `unset`.
std::u16string expandedLine(const std::u16string& line, StartCalls& calls, std::u16string& unset) {
  std::u16string expanded;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = line.find(u'%', at);
    const std::size_t close = open == std::u16string::npos ? open : line.find(u'%', open + 1);
    if (close == std::u16string::npos) break;
    expanded.append(line, at, open - at);
    const std::u16string name = line.substr(open + 1, close - open - 1);
    if (std::optional<std::u16string> value = runBoxValue(name, calls)) {
      expanded += *value;
      at = close + 1;
    } else {
      if (!name.empty()) addUnsetName(unset, name);
      expanded += u'%';
      at = open + 1;
    }
  }
  expanded.append(line, at);
  return expanded;
}

// The current folder set to the program's own while it lives, the previous
// one back afterwards. CreateProcessW takes a relative program path from the
// caller's current folder (not from lpCurrentDirectory), and so do the check
// for an existing file, the search of a bare name and the shell.
class InFolder {
 public:
  InFolder(const std::u16string& folder, StartCalls& calls)
      : calls_(calls), previous_(systemText([](wchar_t* buffer, DWORD size) {
          return ::GetCurrentDirectoryW(size, buffer);
        })) {
    entered_ = previous_ && !folder.empty() && calls.enterFolder(folder);
  }
  ~InFolder() {
    if (entered_) calls_.enterFolder(*previous_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

  bool entered() const { return entered_; }

 private:
  StartCalls& calls_;
  std::optional<std::u16string> previous_;
  bool entered_ = false;
};

// CreateProcessW's answers that say the line names no program it can start,
// where the shell may still find something to open: no such file (a URL, an
// App Paths name, a name mistyped), a name no file can have (what Windows
// may answer for a URL), or a file that is no program (a document). Others,
// such as access denied, out of memory or a program for another machine, the
// shell would only meet again.
bool namesNoProgram(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_EXE_FORMAT:
      return true;
    default:
      return false;
  }
}

bool exists(const std::u16string& path) {
  return ::GetFileAttributesW(wide(path)) != INVALID_FILE_ATTRIBUTES;
}

// An existing file that is no folder: INVALID_FILE_ATTRIBUTES has every bit
// set, the folder's too.
bool isFile(const std::u16string& path) {
  return !(::GetFileAttributesW(wide(path)) & FILE_ATTRIBUTE_DIRECTORY);
}

// What the shell is asked to open, and with what.
struct ShellTarget {
  std::u16string file;
  std::u16string parameters;
};

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Whether the text from `at` begins with a URL scheme and its colon: a
// letter, then letters, digits, "+", "-" or "." (RFC 3986). One letter
// before the colon is a drive.
bool beginsWithScheme(const std::u16string& line, std::size_t at) {
  if (at == line.size() || !isAsciiLetter(line[at])) return false;
  std::size_t end = at + 1;
  while (end < line.size() &&
         (isAsciiLetter(line[end]) || (line[end] >= u'0' && line[end] <= u'9') ||
          line[end] == u'+' || line[end] == u'-' || line[end] == u'.'))
    ++end;
  return end < line.size() && line[end] == u':' && end - at >= 2;
}

// Whether a program part names no folder, so that the system searches for
// it.
bool isBareName(const std::u16string& file) {
  return file.find_first_of(u"\\/:") == std::u16string::npos;
}

// A path that the system takes from the current folder and that names a
// folder of its own: ".\x.exe", "..\メモ.txt", "tools\x.exe". Not a bare name,
// which is searched for, nor one from a drive or a root, nor a URL.
bool isRelativePath(const std::u16string& path) {
  if (path.empty() || isBareName(path) || beginsWithScheme(path, 0)) return false;
  if (path.size() >= 2 && path[1] == u':') return false;
  return path[0] != u'\\' && path[0] != u'/';
}

// What a path of the line means from the program's folder. Where that could
// not be made the current folder (on Windows, one of MAX_PATH characters or
// more, without a long-path manifest), a relative path would mean the folder
// the program was started from: so it gets the folder in front here, in the
// form that reaches a path of any length, as Data.txt is opened.
class FolderPaths {
 public:
  FolderPaths(const std::u16string& folder, bool entered) : folder_(folder), entered_(entered) {}

  // A program: a bare name is searched for, the program's folder first.
  std::u16string program(const std::u16string& path) const {
    return entered_ || folder_.empty() || !isRelativePath(path) ? path : inFolder(path);
  }
  // What the shell opens: a bare name too, when the folder holds it (a
  // document beside Data.txt); otherwise it is the shell's to find.
  std::u16string document(const std::u16string& path) const {
    if (!entered_ && !folder_.empty() && isBareName(path) && !path.empty()) {
      const std::u16string beside = inFolder(path);
      if (exists(beside)) return beside;
    }
    return program(path);
  }

 private:
  std::u16string inFolder(const std::u16string& path) const {
    const bool root = folder_.ends_with(u'\\');
    return extendedLengthPath(root ? folder_ + path : folder_ + u"\\" + path);
  }

  const std::u16string& folder_;
  bool entered_;
};

// The program part of a line from `at`: the quoted first part or the first
// word, and where it ends.
struct FirstPart {
  std::u16string file;
  std::size_t end;
};

FirstPart firstPart(const std::u16string& line, std::size_t at) {
  if (at < line.size() && line[at] == u'"') {
    const std::size_t close = line.find(u'"', at + 1);
    if (close == std::u16string::npos) return {line.substr(at + 1), line.size()};
    return {line.substr(at + 1, close - at - 1), close + 1};
  }
  std::size_t end = at;
  while (end < line.size() && !isBlank(line[end])) ++end;
  return {line.substr(at, end - at), end};
}

// The line as CreateProcessW gets it: a relative program path with the
// program's folder in front, in quotes, where the folder was not entered.
std::u16string withProgramFromFolder(const std::u16string& line, const FolderPaths& paths) {
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  const FirstPart first = firstPart(line, at);
  const std::u16string program = paths.program(first.file);
  if (program == first.file) return line;
  return line.substr(0, at) + u'"' + program + u'"' + line.substr(first.end);
}

// An existing file or folder, as the system is to get it.
struct ExistingPath {
  std::u16string path;
  bool folder;
};

// The existing file or folder that the whole line names, unquoted; nothing
// when it names none. A document path with spaces needs no quotes.
std::optional<ExistingPath> wholeLineNames(const std::u16string& line, const FolderPaths& paths) {
  // Blanks alone name nothing, though a path of them may stand for the
  // current folder.
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  if (at == line.size()) return std::nullopt;
  std::u16string whole = paths.document(line);
  const DWORD attributes = ::GetFileAttributesW(wide(whole));
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return ExistingPath{std::move(whole), (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

// `whole` when the line names an existing file or folder (wholeLineNames),
// or the line when it begins with a URL scheme (the Run box passes a URL
// whole, blanks and all); otherwise the quoted first part or the first word,
// the rest its parameters. One name for the shell to try, however many
// spaces the line holds.
ShellTarget shellTarget(const std::u16string& line, const FolderPaths& paths,
                        const std::optional<ExistingPath>& whole) {
  if (whole) return {whole->path, {}};
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  if (at == line.size()) return {};
  if (beginsWithScheme(line, at)) return {line.substr(at), {}};
  const FirstPart first = firstPart(line, at);
  std::size_t end = first.end;
  while (end < line.size() && isBlank(line[end])) ++end;
  return {paths.document(first.file), line.substr(end)};
}

// Whether a line that CreateProcessW refused with `error` goes to the shell.
bool forTheShell(DWORD error, const ShellTarget& target) {
  // The shell would open the current folder for an empty name.
  if (target.file.empty()) return false;
  if (error == ERROR_ELEVATION_REQUIRED || namesNoProgram(error)) return true;
  // Windows may answer a folder or a document with access denied.
  return target.parameters.empty() && exists(target.file);
}

// The Win32 error that an SE_ERR code of the shell stands for.
DWORD errorOfShellResult(INT_PTR code) {
  switch (code) {
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      // SE_ERR_FNF, _PNF, _ACCESSDENIED and _OOM are the Win32 codes.
      return static_cast<DWORD>(code);
  }
}

// Why ShellExecuteExW failed, from the error it left and its SE_ERR code.
DWORD shellFailure(DWORD error, HINSTANCE result) {
  const DWORD meant = errorOfShellResult(reinterpret_cast<INT_PTR>(result));
  // Wine leaves "file not found" where it found nothing to open the name
  // with.
  if (meant == ERROR_NO_ASSOCIATION || error == ERROR_SUCCESS) return meant;
  return error;
}

void openWithShell(const Line& line, const ShellTarget& target, const std::u16string& folder,
                   HWND owner, StartCalls& calls) {
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // No box of the shell's own, ours reports a failure; and the shell is done
  // before the dialog closes and the program ends.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.hwnd = owner;
  request.lpVerb = nullptr;  // the default verb, as a double click
  request.lpFile = wide(target.file);
  request.lpParameters = target.parameters.empty() ? nullptr : wide(target.parameters);
  request.lpDirectory = folder.empty() ? nullptr : wide(folder);
  request.nShow = SW_SHOWNORMAL;
  // Whatever takes the line may take the focus: a program the system starts
  // for us after the elevation prompt, or one already running (a browser)
  // that opens it, and none of them known beforehand. Ours ends in a moment.
  calls.allowSetForegroundWindow(ASFW_ANY);
  DWORD error = ERROR_SUCCESS;
  if (calls.shellExecute(request, error)) return;
  error = shellFailure(error, request.hInstApp);
  // A document of a type that no program opens: the Run box offers Windows'
  // choice of one, and so does the "openas" verb. Where that too is
  // refused, the box says why the document did not open.
  if (error == ERROR_NO_ASSOCIATION && target.parameters.empty() && isFile(target.file)) {
    request.lpVerb = L"openas";
    DWORD choiceError = ERROR_SUCCESS;
    if (calls.shellExecute(request, choiceError) || choiceError == ERROR_CANCELLED) return;
  }
  // The user said no to the elevation prompt (or another of the system's
  // own questions): their answer, not a failure.
  if (error == ERROR_CANCELLED) return;
  failStarting(
      line, describeSystemError(error),
      u"「ファイル名を指定して実行」と同じ方法で\r開こうとしましたが、開けませんでした。\r");
}

// Turns WOW64's redirection of System32 to SysWOW64 off for this thread
// while it lives; nothing where there is no WOW64, and nothing at all in a
// 64-bit build. Whatever this thread does meanwhile sees the 64-bit
// System32: a DLL loaded then would be a 64-bit one and fail, so nothing but
// CreateProcessW or SearchPathW may run inside.
class Wow64RedirectionOff {
 public:
  Wow64RedirectionOff() {
    if constexpr (kMayRunUnderWow64) off_ = ::Wow64DisableWow64FsRedirection(&previous_);
  }
  ~Wow64RedirectionOff() {
    // kMayRunUnderWow64 too, so that a 64-bit exe links no call of it.
    if (kMayRunUnderWow64 && off_) ::Wow64RevertWow64FsRedirection(previous_);
  }
  Wow64RedirectionOff(const Wow64RedirectionOff&) = delete;
  Wow64RedirectionOff& operator=(const Wow64RedirectionOff&) = delete;

 private:
  void* previous_ = nullptr;
  bool off_ = false;
};

// A function of a module that is loaded.
template <typename Function>
Function systemFunction(HMODULE module, const char* name) {
  // Through void (*)(), which converts to any function pointer without a
  // warning.
  using Any = void (*)();
  return module ? reinterpret_cast<Function>(reinterpret_cast<Any>(::GetProcAddress(module, name)))
                : nullptr;
}

// COM on this thread, single-threaded as the shell wants it, while it lives.
class ComApartment {
 public:
  ComApartment(decltype(&::CoInitializeEx) initialize, decltype(&::CoUninitialize) uninitialize)
      : uninitialize_(uninitialize),
        initialized_(
            SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialized_) uninitialize_();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  decltype(&::CoUninitialize) uninitialize_;
  bool initialized_;
};

}  // namespace

void startCommandLine(const std::u16string& commandLine, const std::u16string& folder, HWND owner,
                      StartCalls& calls, const std::u16string& note) {
  // Blanks alone are no line either, full-width ones too: the system would
  // only say "not found".
  if (std::all_of(commandLine.begin(), commandLine.end(), looksBlank)) {
    std::u16string message =
        u"プログラムを起動できません。\r\r選んだ項目のコマンドラインが空です。";
    message += note;
    throw DialogFailure(FailureKind::ProgramStartFailed, message);
  }
  const InFolder inFolder(folder, calls);
  const FolderPaths paths(folder, inFolder.entered());
  // Everything after this sees the line as the Run box would.
  Line line{commandLine, {}, {}, note};
  line.expanded = expandedLine(commandLine, calls, line.unset);
  if (line.expanded.size() > kLongestCommandLine) {
    failStarting(line, u"コマンドラインが長すぎます (" + grouped(line.expanded.size()) +
                           u" 文字)。\r起動できるのは " + grouped(kLongestCommandLine) +
                           u" 文字までです。");
  }
  // A line that names an existing file or folder as a whole is that one:
  // CreateProcessW, given it unquoted, would first try each shorter name
  // that ends at a blank ("C:\予定.exe" before "C:\予定 表.txt"), and a
  // folder is no program at all.
  const std::optional<ExistingPath> whole = wholeLineNames(line.expanded, paths);
  if (whole && whole->folder) {
    openWithShell(line, {whole->path, {}}, folder, owner, calls);
    return;
  }
  // Quoted where it holds a blank, or where it got the program's folder in
  // front (the only change the folder makes to a path).
  const bool quoted = whole && (whole->path.size() != line.expanded.size() ||
                                std::any_of(whole->path.begin(), whole->path.end(), isBlank));
  const std::u16string started =
      quoted ? u"\"" + whole->path + u"\"" : withProgramFromFolder(line.expanded, paths);
  // CreateProcessW may write into the command line, so it gets a copy.
  std::vector<wchar_t> writable(started.begin(), started.end());
  writable.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  DWORD processId = 0;
  DWORD error = ERROR_SUCCESS;
  if (calls.createProcess(writable.data(), startup, processId, error)) {
    // The started program's window is to take the focus from ours.
    calls.allowSetForegroundWindow(processId);
    return;
  }
  ShellTarget target = shellTarget(line.expanded, paths, whole);
  if (!forTheShell(error, target)) failStarting(line, describeSystemError(error));
  // The shell would search a bare name again in SysWOW64, and what it starts
  // after the prompt is the 64-bit view's file of that path: so it gets the
  // program CreateProcessW found.
  if (error == ERROR_ELEVATION_REQUIRED && isBareName(target.file)) {
    if (std::optional<std::u16string> found = calls.findProgram(target.file)) target.file = *found;
  }
  openWithShell(line, target, folder, owner, calls);
}

std::optional<std::u16string> WindowsStartCalls::environmentVariable(const std::u16string& name) {
  ::SetLastError(ERROR_SUCCESS);
  std::optional<std::u16string> value = systemText([&](wchar_t* buffer, DWORD size) {
    return ::GetEnvironmentVariableW(wide(name), buffer, size);
  });
  // A variable that is set may be empty.
  if (!value && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) value.emplace();
  return value;
}

bool WindowsStartCalls::underWow64() {
  BOOL wow64 = FALSE;
  return kMayRunUnderWow64 && ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

std::optional<std::u16string> WindowsStartCalls::findProgram(const std::u16string& name) {
  return systemText([&](wchar_t* buffer, DWORD size) {
    // Where CreateProcessW looked, as it looked.
    const Wow64RedirectionOff asCreateProcessSees;
    return ::SearchPathW(nullptr, wide(name), L".exe", size, buffer, nullptr);
  });
}

bool WindowsStartCalls::createProcess(wchar_t* commandLine, STARTUPINFOW& startup, DWORD& processId,
                                      DWORD& error) {
  PROCESS_INFORMATION started{};
  BOOL created = FALSE;
  {
    // A 32-bit program sees SysWOW64 where the user sees System32; a program
    // that is only in the real one (64-bit only) would not be found, by full
    // path or by name.
    const Wow64RedirectionOff redirection;
    created = ::CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started);
    error = created ? ERROR_SUCCESS : ::GetLastError();
  }
  if (!created) return false;
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  processId = started.dwProcessId;
  return true;
}

bool WindowsStartCalls::enterFolder(const std::u16string& folder) {
  return ::SetCurrentDirectoryW(wide(folder));
}

void WindowsStartCalls::allowSetForegroundWindow(DWORD processId) {
  ::AllowSetForegroundWindow(processId);
}

bool WindowsStartCalls::shellExecute(SHELLEXECUTEINFOW& request, DWORD& error) {
  // Loaded only now that a line needs them, from System32 alone, and never
  // freed: what the shell opens may leave threads of its own running in
  // them (shell extensions, COM), and the program ends right after anyway.
  const HMODULE shell = ::LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const HMODULE com = ::LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const auto shellExecuteEx =
      systemFunction<decltype(&::ShellExecuteExW)>(shell, "ShellExecuteExW");
  const auto initialize = systemFunction<decltype(&::CoInitializeEx)>(com, "CoInitializeEx");
  const auto uninitialize = systemFunction<decltype(&::CoUninitialize)>(com, "CoUninitialize");
  if (!shellExecuteEx || !initialize || !uninitialize) {
    error = ::GetLastError();
    return false;
  }
  const ComApartment apartment(initialize, uninitialize);
  if (shellExecuteEx(&request)) return true;
  error = ::GetLastError();
  return false;
}
