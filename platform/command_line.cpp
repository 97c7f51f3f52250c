// What a command line of Data.txt means, and what a failure to start it says.
#include "platform/command_line.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dialog_failure.h"
#include "platform/message_layout.h"

namespace {

// A count as Windows shows sizes: "200,000".
std::u16string grouped(std::size_t value) {
  const std::string digits = std::to_string(value);
  std::u16string text(digits.begin(), digits.end());
  for (std::size_t end = text.size(); end > 3; end -= 3) text.insert(end - 3, 1, u',');
  return text;
}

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
void addUnsetVariables(std::u16string& message, const CommandLine& line) {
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
std::optional<std::u16string> runBoxValue(const std::u16string& name, CommandLineInputs& inputs) {
  if (name.empty()) return std::nullopt;
  if constexpr (kMayRunUnderWow64) {
    for (const auto& [seen, runBox] : {std::pair{u"ProgramFiles", u"ProgramW6432"},
                                       std::pair{u"CommonProgramFiles", u"CommonProgramW6432"}}) {
      if (sameAsciiName(name, seen) && inputs.underWow64()) {
        if (std::optional<std::u16string> value = inputs.environmentVariable(runBox)) return value;
      }
    }
  }
  return inputs.environmentVariable(name);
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
std::u16string expandedLine(const std::u16string& line, CommandLineInputs& inputs,
                            std::u16string& unset) {
  std::u16string expanded;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = line.find(u'%', at);
    const std::size_t close = open == std::u16string::npos ? open : line.find(u'%', open + 1);
    if (close == std::u16string::npos) break;
    expanded.append(line, at, open - at);
    const std::u16string name = line.substr(open + 1, close - open - 1);
    if (std::optional<std::u16string> value = runBoxValue(name, inputs)) {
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

// A path that the system takes from the current folder and that names a
// folder of its own: ".\x.exe", "..\メモ.txt", "tools\x.exe". Not a bare name,
// which is searched for, nor one from a drive or a root, nor a URL.
bool isRelativePath(const std::u16string& path) {
  if (path.empty() || isBareName(path) || beginsWithScheme(path, 0)) return false;
  if (path.size() >= 2 && path[1] == u':') return false;
  return path[0] != u'\\' && path[0] != u'/';
}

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

// The line with a relative program path given the program's folder in
// front, in quotes, where the folder was not entered.
std::u16string withProgramFromFolder(const std::u16string& line, const FolderPaths& paths) {
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  const FirstPart first = firstPart(line, at);
  const std::u16string program = paths.program(first.file);
  if (program == first.file) return line;
  return line.substr(0, at) + u'"' + program + u'"' + line.substr(first.end);
}

}  // namespace

[[noreturn]] void failStarting(const CommandLine& line, const std::u16string& reason,
                               const char16_t* lead) {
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

void refuseBlankLine(const std::u16string& written, const std::u16string& note) {
  if (!std::all_of(written.begin(), written.end(), looksBlank)) return;
  std::u16string message = u"プログラムを起動できません。\r\r選んだ項目のコマンドラインが空です。";
  message += note;
  throw DialogFailure(FailureKind::ProgramStartFailed, message);
}

CommandLine expandedCommandLine(const std::u16string& written, const std::u16string& note,
                                CommandLineInputs& inputs) {
  CommandLine line{written, {}, {}, note};
  line.expanded = expandedLine(written, inputs, line.unset);
  if (line.expanded.size() > kLongestCommandLine) {
    failStarting(line, u"コマンドラインが長すぎます (" + grouped(line.expanded.size()) +
                           u" 文字)。\r起動できるのは " + grouped(kLongestCommandLine) +
                           u" 文字までです。");
  }
  return line;
}

bool isBareName(const std::u16string& file) {
  return file.find_first_of(u"\\/:") == std::u16string::npos;
}

std::u16string FolderPaths::program(const std::u16string& path) const {
  return entered_ || folder_.empty() || !isRelativePath(path) ? path : inFolder(path);
}

std::u16string FolderPaths::document(const std::u16string& path) const {
  if (!entered_ && !folder_.empty() && isBareName(path) && !path.empty()) {
    const std::u16string beside = inFolder(path);
    if (inputs_.pathKind(beside) != PathKind::Missing) return beside;
  }
  return program(path);
}

std::u16string FolderPaths::inFolder(const std::u16string& path) const {
  const bool root = folder_.ends_with(u'\\');
  return inputs_.reachablePath(root ? folder_ + path : folder_ + u"\\" + path);
}

std::optional<ExistingPath> wholeLineNames(const std::u16string& line, const FolderPaths& paths,
                                           CommandLineInputs& inputs) {
  // Blanks alone name nothing, though a path of them may stand for the
  // current folder.
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  if (at == line.size()) return std::nullopt;
  std::u16string whole = paths.document(line);
  const PathKind kind = inputs.pathKind(whole);
  if (kind == PathKind::Missing) return std::nullopt;
  return ExistingPath{std::move(whole), kind == PathKind::Folder};
}

std::u16string programLine(const std::u16string& line, const std::optional<ExistingPath>& whole,
                           const FolderPaths& paths) {
  // Quoted where it holds a blank, or where it got the program's folder in
  // front (the only change the folder makes to a path).
  const bool quoted = whole && (whole->path.size() != line.size() ||
                                std::any_of(whole->path.begin(), whole->path.end(), isBlank));
  return quoted ? u"\"" + whole->path + u"\"" : withProgramFromFolder(line, paths);
}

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
