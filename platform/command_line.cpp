// What a command line of Data.txt means, and what a failure to start it says.
#include "platform/command_line.h"

#include <algorithm>
#include <array>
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

// ---------------------------------------------------------------- variables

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

// ---------------------------------------------------------------- paths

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
  FolderPaths(const std::u16string& folder, bool entered, CommandLineInputs& inputs)
      : folder_(folder), entered_(entered), inputs_(inputs) {}

  // A program: a bare name is searched for, the program's folder first.
  std::u16string program(const std::u16string& path) const {
    return entered_ || folder_.empty() || !isRelativePath(path) ? path : inFolder(path);
  }
  // What the shell opens: a bare name too, when the folder holds it (a
  // document beside Data.txt); otherwise it is the shell's to find.
  std::u16string document(const std::u16string& path) const {
    if (!entered_ && !folder_.empty() && isBareName(path) && !path.empty()) {
      const std::u16string beside = inFolder(path);
      if (inputs_.pathKind(beside) != PathKind::Missing) return beside;
    }
    return program(path);
  }

 private:
  std::u16string inFolder(const std::u16string& path) const {
    const bool root = folder_.ends_with(u'\\');
    return inputs_.reachablePath(root ? folder_ + path : folder_ + u"\\" + path);
  }

  const std::u16string& folder_;
  bool entered_;
  CommandLineInputs& inputs_;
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

// The line with a relative program path given the program's folder in
// front, in quotes, where the folder was not entered.
std::u16string withProgramFromFolder(const std::u16string& line, const FolderPaths& paths) {
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  const FirstPart part = firstPart(line, at);
  const std::u16string program = paths.program(part.file);
  if (program == part.file) return line;
  return line.substr(0, at) + u'"' + program + u'"' + line.substr(part.end);
}

// An existing file or folder, as the system is to get it.
struct ExistingPath {
  std::u16string path;
  bool folder;
};

// The existing file or folder that the whole line names, unquoted: without
// the blanks before and after it that the eye does not see (a space typed
// before a path, a full-width one left after it), or else as written (a name
// may end in a full-width space), so that no shorter name before one of its
// own blanks runs instead. Nothing when it names none. A document path with
// spaces needs no quotes.
std::optional<ExistingPath> wholeLineNames(const std::u16string& line, const FolderPaths& paths,
                                           CommandLineInputs& inputs) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && looksBlank(line[begin])) ++begin;
  while (end > begin && looksBlank(line[end - 1])) --end;
  // Blanks alone name nothing, though a path of them may stand for the
  // current folder.
  if (begin == end) return std::nullopt;
  const bool trimmed = begin != 0 || end != line.size();
  for (const std::u16string& candidate : {line.substr(begin, end - begin), line}) {
    std::u16string whole = paths.document(candidate);
    const PathKind kind = inputs.pathKind(whole);
    if (kind != PathKind::Missing) return ExistingPath{std::move(whole), kind == PathKind::Folder};
    if (!trimmed) break;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the box

// Characters from the line's start to `at`, counted as the user counts
// them: a surrogate pair is one.
std::size_t characterNumber(const std::u16string& line, std::size_t at) {
  std::size_t character = 1;
  for (std::size_t i = 0; i < at; ++i)
    if (line[i] < 0xDC00 || line[i] > 0xDFFF) ++character;
  return character;
}

// The word that the character at `at` follows, whole and without the line's
// quote marks: a quoted path with spaces is one word, as the system takes it.
std::u16string wordBefore(const std::u16string& line, std::size_t at) {
  std::size_t wordEnd = at;
  while (wordEnd > 0 && looksBlank(line[wordEnd - 1])) --wordEnd;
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
  for (std::size_t i = wordStart; i < wordEnd; ++i)
    if (line[i] != u'"') word += line[i];
  return word;
}

// Letters, digits and signs: U+FF01 to U+FF5E are ASCII's "!" to "~".
bool isFullWidthAscii(char16_t c) { return c >= 0xFF01 && c <= 0xFF5E; }
// Where a Japanese font draws "\" as a yen sign, a user copies this one.
bool isFullWidthYen(char16_t c) { return c == u'\uFFE5'; }
// A word processor's quotes, copied with a path.
bool isCurlyQuote(char16_t c) { return c == u'\u201C' || c == u'\u201D'; }

// A kind of character that a Japanese IME types, or a copy brings, where
// Windows wants a half-width one; and what to type instead (none: its own
// half-width twin, 0xFEE0 below it).
struct LookAlike {
  bool (*is)(char16_t);
  const char16_t* what;
  const char16_t* instead;
};

constexpr std::array<LookAlike, 3> kLookAlikes = {{
    {isFullWidthAscii, u"全角の英数字や記号", nullptr},
    {isFullWidthYen, u"全角の円記号", u"フォルダーの区切りは、半角の「\\」です。"},
    {isCurlyQuote, u"全角の引用符", u"パスを囲む引用符は、半角の「\"」です。"},
}};

// "<what>があります。" and where the first one stands; or how many there
// are and where the first stands.
void addWhereItStands(std::u16string& text, const std::u16string& line, const char16_t* what,
                      std::size_t first, std::size_t count) {
  text += what;
  if (count == 1) {
    text += u"があります。\r場所: ";
  } else {
    text += u"が ";
    text += grouped(count);
    text += u" 個あります。\r最初の場所: ";
  }
  if (first == 0) {
    text += u"行の先頭";
  } else {
    text += u"先頭から ";
    text += grouped(characterNumber(line, first));
    text += u" 文字目";
  }
}

// Where the line holds what an IME types for a blank, a letter or sign, a
// backslash or a quote, and what to type instead; nothing for a line
// without any. A name may hold them, so the line is started as written all
// the same.
std::u16string lookAlikesHint(const std::u16string& line) {
  std::u16string hint;
  // Only a full-width space before the line is surely no part of a name.
  bool mayBeNames = false;
  const std::size_t space = line.find(u'\u3000');
  if (space != std::u16string::npos) {
    const auto count = static_cast<std::size_t>(std::count(line.begin(), line.end(), u'\u3000'));
    addWhereItStands(hint, line, u"全角の空白", space, count);
    if (space == 0) {
      hint += u"\r行の先頭の全角の空白を削除してください。";
    } else if (const std::u16string word = wordBefore(line, space); !word.empty()) {
      // "(" and " のあと)" take 10 of the line's 40 columns.
      hint += u"\r(";
      hint += wordsTail(word, kMessageLineColumns - 10);
      hint += u" のあと)";
    }
    if (space != 0 || count > 1) {
      hint += u"\r区切りには、半角のスペースを使います。";
      mayBeNames = true;
    }
  }
  for (const LookAlike& kind : kLookAlikes) {
    const auto found = std::find_if(line.begin(), line.end(), kind.is);
    if (found == line.end()) continue;
    if (!hint.empty()) hint += u'\r';
    addWhereItStands(hint, line, kind.what, static_cast<std::size_t>(found - line.begin()),
                     static_cast<std::size_t>(std::count_if(line.begin(), line.end(), kind.is)));
    hint += u"「";
    hint += *found;
    hint += u"」\r";
    if (kind.instead) {
      hint += kind.instead;
    } else {
      hint += u"半角で「";
      hint += static_cast<char16_t>(*found - 0xFEE0);
      hint += u"」のように書いてください。";
    }
    mayBeNames = true;
  }
  if (mayBeNames) hint += u"\r名前の一部なら、そのままでかまいません。";
  return hint;
}

// How many names a box lists of the variables not set: a few say what was
// meant; the rest are counted.
constexpr std::size_t kUnsetNamesListed = 3;

// The variables of a %NAME% that stayed as written, for a user who meant
// one; none in a URL, whose "%E6%97%A5" are no names.
std::u16string unsetVariablesHint(const CommandLine& line) {
  if (line.unset.empty() || beginsWithScheme(line.written, 0)) return {};
  std::u16string names;
  std::size_t count = 0;
  for (std::size_t at = 0; at <= line.unset.size(); ++count) {
    std::size_t end = line.unset.find(u'、', at);
    if (end == std::u16string::npos) end = line.unset.size();
    if (count < kUnsetNamesListed) {
      if (count != 0) names += u'、';
      names.append(line.unset, at, end - at);
    }
    at = end + 1;
  }
  if (count > kUnsetNamesListed) {
    names += u" ほか ";
    names += grouped(count - kUnsetNamesListed);
    names += u" 個";
  }
  std::u16string hint = u"次の環境変数は設定されていません。\r";
  hint += quotedLines(u"", names);
  hint += u"\r";
  if (count == 1) {
    hint += quotedLines(u"", u"%" + line.unset + u"% は置き換えられず、");
  } else {
    hint += u"これらの %名前% は置き換えられず、";
  }
  hint += u"\r書いたとおりに残っています。\r名前のつづりを確かめてください。";
  return hint;
}

// What the error likely means, where the line shows nothing more telling.
std::u16string errorAdvice(std::uint32_t error, StartAttempt attempt) {
  if (attempt == StartAttempt::ChoiceOfProgram && error == kErrorNoAssociation) {
    return u"開くプログラムを前に書いてください。\r例: notepad.exe \"C:\\メモ\\予定.txt\"";
  }
  if (error == kErrorFileNotFound) {
    return u"名前やパスのつづりを確かめてください。\r空白のあるパスに引数を続けるときは、"
           u"\rパスを \" \" で囲みます。";
  }
  if (error == kErrorPathNotFound) return u"フォルダーの名前を確かめてください。";
  return {};
}

// The lines a text takes in a box, broken as a box of 40 columns breaks it.
std::size_t linesOf(const std::u16string& text) {
  if (text.empty()) return 0;
  const std::u16string broken = brokenIntoLines(text, kMessageLineColumns);
  return static_cast<std::size_t>(std::count(broken.begin(), broken.end(), u'\r')) + 1;
}

}  // namespace

bool isBareName(const std::u16string& file) {
  return file.find_first_of(u"\\/:") == std::u16string::npos;
}

bool isShortcut(const std::u16string& path) {
  if (path.size() < 4) return false;
  const std::u16string_view extension = std::u16string_view(path).substr(path.size() - 4);
  return sameAsciiName(extension, u".lnk") || sameAsciiName(extension, u".url");
}

void refuseBlankLine(const std::u16string& written, const std::u16string& note) {
  if (!std::all_of(written.begin(), written.end(), looksBlank)) return;
  std::u16string message = u"プログラムを起動できません。\r\r選んだ項目のコマンドラインが空です。";
  if (!note.empty()) message += u"\r\r" + note;
  throw DialogFailure(FailureKind::ProgramStartFailed, message);
}

StartPlan planStart(const std::u16string& written, const std::u16string& note,
                    const std::u16string& folder, bool folderEntered, CommandLineInputs& inputs) {
  StartPlan plan{{written, {}, {}, note}, {}, {}, {}};
  const std::u16string& line = plan.line.expanded = expandedLine(written, inputs, plan.line.unset);
  if (line.size() > kLongestCommandLine) {
    failStarting(plan.line, 0,
                 u"コマンドラインが長すぎます (" + grouped(line.size()) +
                     u" 文字)。\r起動できるのは " + grouped(kLongestCommandLine) +
                     u" 文字までです。",
                 StartAttempt::Program, inputs);
  }
  const FolderPaths paths(folder, folderEntered, inputs);
  // A line that names an existing file or folder as a whole is that one:
  // CreateProcessW, given it unquoted, would first try each shorter name
  // that ends at a blank ("C:\予定.exe" before "C:\予定 表.txt"), and a
  // folder is no program at all.
  if (const std::optional<ExistingPath> whole = wholeLineNames(line, paths, inputs)) {
    plan.shellFile = whole->path;
    if (whole->folder) return plan;
    // Quoted where it holds a blank, or where it is not the line as written
    // (the program's folder in front, the blanks around it left out).
    const bool quoted = whole->path.size() != line.size() ||
                        std::any_of(whole->path.begin(), whole->path.end(), isBlank);
    plan.program = quoted ? u"\"" + whole->path + u"\"" : whole->path;
    return plan;
  }
  plan.program = withProgramFromFolder(line, paths);
  std::size_t at = 0;
  while (at < line.size() && isBlank(line[at])) ++at;
  if (at == line.size()) return plan;
  // The Run box passes a URL whole, blanks and all.
  if (beginsWithScheme(line, at)) {
    plan.shellFile = line.substr(at);
    return plan;
  }
  const FirstPart first = firstPart(line, at);
  std::size_t end = first.end;
  while (end < line.size() && isBlank(line[end])) ++end;
  plan.shellFile = paths.document(first.file);
  plan.shellParameters = line.substr(end);
  return plan;
}

void failStarting(const CommandLine& line, std::uint32_t error, const std::u16string& reason,
                  StartAttempt attempt, CommandLineInputs& inputs) {
  std::u16string cause;
  if (attempt != StartAttempt::Program)
    cause = u"「ファイル名を指定して実行」と同じ方法で\r開こうとしましたが、開けませんでした。\r";
  cause += reason;

  // From the cause to the fix: what the line shows, or else what the error
  // likely means; then the note. Where the box would not fit the screen,
  // the hints least needed go first: the one with the lowest `keep`.
  std::array<std::u16string, 4> hints = {
      unsetVariablesHint(line), lookAlikesHint(line.written), {}, line.note};
  constexpr std::array<int, 4> keep = {4, 3, 1, 2};
  if (hints[0].empty() && hints[1].empty()) hints[2] = errorAdvice(error, attempt);
  std::array<std::size_t, 4> hintLines{};
  for (std::size_t i = 0; i < hints.size(); ++i)
    hintLines[i] = hints[i].empty() ? 0 : 1 + linesOf(hints[i]);

  const bool expandedShown = line.expanded != line.written;
  const std::u16string writtenQuote =
      quotedLines(u"コマンドライン: ", textHead(line.written, kQuotedCommandLineLength));
  const std::u16string expandedQuote =
      expandedShown ? quotedLines(u"展開後: ", textHead(line.expanded, kQuotedCommandLineLength))
                    : std::u16string();
  // The headline and the blank lines around the quotes, and each quote's
  // first line, are always there.
  std::size_t fixed = 3 + linesOf(cause) + (expandedShown ? 2 : 1);
  for (const std::size_t lines : hintLines) fixed += lines;
  const std::size_t most = inputs.messageBoxLines();
  while (fixed > most) {
    std::size_t least = hints.size();
    for (std::size_t i = 0; i < hints.size(); ++i)
      if (hintLines[i] != 0 && (least == hints.size() || keep[i] < keep[least])) least = i;
    if (least == hints.size()) break;
    fixed -= hintLines[least];
    hintLines[least] = 0;
  }
  // The quotes share what is left, the line as written first, each up to
  // half of it while the other wants more.
  const std::size_t room = most > fixed ? most - fixed : 0;
  const std::size_t expandedWants = expandedShown ? linesOf(expandedQuote) - 1 : 0;
  const std::size_t writtenMore =
      std::min(linesOf(writtenQuote) - 1, room - std::min(expandedWants, room / 2));
  const std::size_t expandedMore = std::min(expandedWants, room - writtenMore);

  std::u16string message = u"プログラムを起動できません。\r\r";
  message += firstLines(writtenQuote, 1 + writtenMore);
  if (expandedShown) {
    message += u"\r";
    message += firstLines(expandedQuote, 1 + expandedMore);
  }
  message += u"\r\r";
  message += cause;
  for (std::size_t i = 0; i < hints.size(); ++i) {
    if (hintLines[i] == 0) continue;
    message += u"\r\r";
    message += hints[i];
  }
  throw DialogFailure(FailureKind::ProgramStartFailed, message);
}
