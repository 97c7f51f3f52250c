// What a command line of Data.txt means, as the Run box reads it, and what a
// failure to start it says: portable, with the system's answers as inputs.
#pragma once

#include <cstddef>
#include <cstdint>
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

// How much of a command line a failure message quotes at most: enough to
// recognise it, little enough for a message box to show at once.
inline constexpr std::size_t kQuotedCommandLineLength = 300;

// The Win32 errors whose boxes say what is likely wrong.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorNoAssociation = 1155;

// What a path names, as the file system answers.
enum class PathKind { Missing, File, Folder };

// What reading a command line asks of the system: its environment, its file
// system seen from the current folder, and the screen its boxes go on.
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
  // How many lines of text a message box can hold and still fit the
  // screen's work area; asked only when a start fails.
  virtual std::size_t messageBoxLines() = 0;
};

// A command line as Data.txt has it, and as it is started.
struct CommandLine {
  const std::u16string& written;
  std::u16string expanded;
  // The names of its %NAME%s that stayed as written, no such variable being
  // set: each once, joined by "、".
  std::u16string unset;
  const std::u16string& note;  // what ends a failure's message, after a blank line
};

// What starting a line asks of the system.
struct StartPlan {
  CommandLine line;
  // What CreateProcessW gets; empty for a folder, which the shell alone opens.
  std::u16string program;
  // What the shell opens when CreateProcessW cannot start the line, with
  // what parameters: one name for the shell to try, however many spaces the
  // line holds.
  std::u16string shellFile;
  std::u16string shellParameters;
};

// A DialogFailure (ProgramStartFailed) for a line of blanks alone, full-width
// ones too: the system would only say "not found". `note` ends its message.
void refuseBlankLine(const std::u16string& written, const std::u16string& note);

// Reads `written` as the Run box does, with the program's folder the current
// one when `folderEntered`: its environment variables expanded (a
// DialogFailure when it is then too long to start); relative paths from
// `folder`; a line that names an existing file or folder as a whole, also
// without the blanks around it, is that one and no shorter name before a
// blank; a URL goes to the shell whole.
StartPlan planStart(const std::u16string& written, const std::u16string& note,
                    const std::u16string& folder, bool folderEntered, CommandLineInputs& inputs);

// Whether a program part names no folder, so that the system searches for
// it.
bool isBareName(const std::u16string& file);

// Whether the file is a shortcut (.lnk, .url): it opens what it points at,
// and is no document to choose a program for.
bool isShortcut(const std::u16string& path);

// How far a start got before the system refused it.
enum class StartAttempt {
  Program,          // CreateProcessW alone
  Shell,            // the shell too
  ChoiceOfProgram,  // the shell, then Windows' choice of a program for the document
};

// Why a command line did not start: the system's `error` and its words for
// it, after `attempt`. The box quotes the head of the line as written, and
// as expanded when that differs; says what to do where the line shows it
// (variables not set, characters that an IME types, or else what the error
// likely means); and fits the screen.
[[noreturn]] void failStarting(const CommandLine& line, std::uint32_t error,
                               const std::u16string& reason, StartAttempt attempt,
                               CommandLineInputs& inputs);
