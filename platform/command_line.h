// What a command line of Data.txt means, as the Run box reads it, and what a
// failure to start it says: portable, with the system's answers as inputs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The longest command line CreateProcessW takes, its terminating null not
// counted. A longer one is refused before the system tries every prefix that
// ends at a space as the program's name, which can take minutes.
inline constexpr std::size_t kLongestCommandLine = 32766;
// Whether this build may run under WOW64, as a 32-bit program on a 64-bit
// Windows does, where the system shows it other folders and registry keys
// than the user sees. A 64-bit build never does, and has no code for it.
#ifdef _WIN64
inline constexpr bool kMayRunUnderWow64 = false;
#else
inline constexpr bool kMayRunUnderWow64 = true;
#endif

// How much of a command line a failure message quotes: enough to recognise
// it, little enough for a message box to show at once.
inline constexpr std::size_t kQuotedCommandLineLength = 300;

// What a path names, as the file system answers.
enum class PathKind { Missing, File, Folder };

// What reading a command line asks of the system: its environment and its
// file system, seen from the current folder.
class CommandLineInputs {
 public:
  virtual ~CommandLineInputs() = default;
  // The value of an environment variable of this process; nothing when it
  // is not set.
  virtual std::optional<std::u16string> environmentVariable(const std::u16string& name) = 0;
  // Whether this 32-bit program runs on a 64-bit Windows; asked only where
  // kMayRunUnderWow64.
  virtual bool underWow64() = 0;
  // What the path names (GetFileAttributesW).
  virtual PathKind pathKind(const std::u16string& path) = 0;
  // The path in the form that reaches it whatever its length
  // (extendedLengthPath).
  virtual std::u16string reachablePath(const std::u16string& path) = 0;
};

// A command line as Data.txt has it, and as it is started.
struct CommandLine {
  const std::u16string& written;
  std::u16string expanded;
  // The names of its %NAME%s that stayed as written, no such variable being
  // set: each once, joined by "、".
  std::u16string unset;
  const std::u16string& note;  // what ends a failure's message
};

// A DialogFailure (ProgramStartFailed) for a line of blanks alone, full-width
// ones too: the system would only say "not found". `note` ends its message.
void refuseBlankLine(const std::u16string& written, const std::u16string& note);

// The line with its environment variables expanded as the Run box expands
// them; a DialogFailure when it is then too long to start.
CommandLine expandedCommandLine(const std::u16string& written, const std::u16string& note,
                                CommandLineInputs& inputs);

// Whether a program part names no folder, so that the system searches for
// it.
bool isBareName(const std::u16string& file);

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
  std::u16string program(const std::u16string& path) const;
  // What the shell opens: a bare name too, when the folder holds it (a
  // document beside Data.txt); otherwise it is the shell's to find.
  std::u16string document(const std::u16string& path) const;

 private:
  std::u16string inFolder(const std::u16string& path) const;

  const std::u16string& folder_;
  bool entered_;
  CommandLineInputs& inputs_;
};

// An existing file or folder, as the system is to get it.
struct ExistingPath {
  std::u16string path;
  bool folder;
};

// The existing file or folder that the whole line names, unquoted; nothing
// when it names none. A document path with spaces needs no quotes.
std::optional<ExistingPath> wholeLineNames(const std::u16string& line, const FolderPaths& paths,
                                           CommandLineInputs& inputs);

// The line as CreateProcessW gets it: `whole` alone, quoted where it holds
// a blank or got the program's folder in front; else the line, a relative
// program path with the program's folder in front, in quotes, where the
// folder was not entered.
std::u16string programLine(const std::u16string& line, const std::optional<ExistingPath>& whole,
                           const FolderPaths& paths);

// What the shell is asked to open, and with what.
struct ShellTarget {
  std::u16string file;
  std::u16string parameters;
};

// `whole` when the line names an existing file or folder (wholeLineNames),
// or the line when it begins with a URL scheme (the Run box passes a URL
// whole, blanks and all); otherwise the quoted first part or the first word,
// the rest its parameters. One name for the shell to try, however many
// spaces the line holds.
ShellTarget shellTarget(const std::u16string& line, const FolderPaths& paths,
                        const std::optional<ExistingPath>& whole);

// Why a command line did not start (`lead`, then `reason`, the system's
// words), quoting the head of it as written, and as expanded when that
// differs: the user fixes the one and may need the other to see why.
[[noreturn]] void failStarting(const CommandLine& line, const std::u16string& reason,
                               const char16_t* lead = u"");
