// The Windows services that do not act on the window: the program's folder,
// Data.txt's reading, message boxes, the program start and the fatal report.
#include "platform/windows_platform.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/extended_length_path.h"
#include "platform/line_decoder.h"
#include "platform/message_layout.h"
#include "platform/program_start.h"
#include "platform/system_error.h"
#include "platform/text_lines.h"
#include "platform/unique_handle.h"
#include "platform/wide_text.h"

namespace {

// Appends `value` in decimal digits.
void addDecimal(std::u16string& text, std::size_t value) {
  const std::size_t start = text.size();
  do {
    text.insert(start, 1, static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
}

// In the form that reaches a path of MAX_PATH or more, as the file is opened.
DWORD attributesOf(const std::u16string& path) {
  return ::GetFileAttributesW(wide(extendedLengthPath(path)));
}

bool isFolder(const std::u16string& path) {
  const DWORD attributes = attributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A failure of the data file: its headline, the path in lines of the box's
// width, and what follows: `rest`, or else the system's words for `error`.
[[noreturn]] void failOnFile(FailureKind kind, const char16_t* headline, const std::u16string& path,
                             const std::u16string& rest, DWORD error = ERROR_SUCCESS) {
  std::u16string message = headline;
  message += u"\r\r";
  message += quotedLines(u"", path);
  if (error != ERROR_SUCCESS) {
    message += u"\r\r";
    message += describeSystemError(error);
  }
  message += rest;
  throw DialogFailure(kind, message);
}

const char16_t kNotRead[] = u"ファイルを読み込めません。";

// Explorer hides known extensions, so a text document named "Data.txt"
// there is Data.txt.txt: say so when it stands where the file was looked for,
// and where each Explorer shows extensions. Otherwise, where the file goes;
// a zip opened in Explorer runs its exe from a temporary folder without it.
std::u16string whereTheFileGoes(const std::u16string& path) {
  const DWORD attributes = attributesOf(path + u".txt");
  const std::u16string_view name = std::u16string_view(path).substr(path.find_last_of(u'\\') + 1);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::u16string hint = u"\r\rペロンタ.exe と同じフォルダーに、\r";
    hint += name;
    hint += u" を置いてください。\rzip から直接開いたときは、\r先に展開してください。";
    return hint;
  }
  std::u16string hint = u"\r\r同じフォルダーに ";
  hint += name;
  hint += u".txt があります。\r名前を ";
  hint += name;
  hint +=
      u" に変えてください。\rエクスプローラーでは、次の項目をオンにすると\r拡張子も見えます。"
      u"\rWindows 11: 表示→表示→ファイル名拡張子\rWindows 10: 表示→ファイル名拡張子";
  return hint;
}

[[noreturn]] void failOpening(const std::u16string& path, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      failOnFile(FailureKind::FileNotFound, u"ファイルが見つかりません。", path,
                 whereTheFileGoes(path));
    default:
      if (isFolder(path)) {
        failOnFile(FailureKind::FileAccessRefused,
                   u"ファイルを読み込めません。\r同じ名前のフォルダーがあります。", path,
                   u"\r\rこのフォルダーの名前を変えて、\rData.txt という名前のテキスト ファイルを"
                   u"\r置いてください。");
      }
      failOnFile(FailureKind::FileAccessRefused, kNotRead, path, {}, error);
  }
}

class FileByteSource final : public RewindableByteSource {
 public:
  FileByteSource(HANDLE file, const std::u16string& path) : file_(file), path_(path) {}

  std::size_t read(char* buffer, std::size_t capacity) override {
    DWORD got = 0;
    const DWORD wanted = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
    if (!::ReadFile(file_, buffer, wanted, &got, nullptr)) failReading();
    return got;
  }

  void rewind() override {
    if (!::SetFilePointerEx(file_, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) failReading();
  }

 private:
  [[noreturn]] void failReading() const {
    failOnFile(FailureKind::FileAccessRefused, kNotRead, path_, {}, ::GetLastError());
  }

  HANDLE file_;                 // owned by the TextInput
  const std::u16string& path_;  // owned by the TextInput
};

// How the ANSI code page cuts bytes into characters, so that a line converted
// piece by piece comes out exactly as if converted whole.
class AnsiCharacters {
 public:
  // Bytes a cut-off character can leave at a piece's end (UTF-8's 4, less 1).
  static constexpr std::size_t kMostCarried = 3;

  AnsiCharacters() {
    CPINFO codePage{};
    if (!::GetCPInfo(CP_ACP, &codePage)) return;
    longest_ = codePage.MaxCharSize;
    for (std::size_t i = 0; i + 1 < MAX_LEADBYTES && codePage.LeadByte[i] != 0; i += 2) {
      for (unsigned byte = codePage.LeadByte[i]; byte <= codePage.LeadByte[i + 1]; ++byte)
        leadByte_[byte] = true;
    }
  }

  // How much of `bytes`, which begin a character, ends on a character's end.
  // The rest, at most kMostCarried bytes, is a character the next piece ends.
  std::size_t whole(std::string_view bytes) const {
    if (longest_ <= 1) return bytes.size();
    if (longest_ == 2) {
      // A byte that cannot lead ends a character: it stands alone or trails.
      // The lead-capable bytes after it pair up, so an odd one out is cut.
      std::size_t run = 0;
      while (run < bytes.size() && leadByte_[static_cast<unsigned char>(bytes.end()[-1 - run])])
        ++run;
      return bytes.size() - run % 2;
    }
    // UTF-8: a lead byte among the last three whose sequence lacks bytes.
    for (std::size_t back = 1; back <= kMostCarried && back <= bytes.size(); ++back) {
      const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
  }

 private:
  unsigned longest_ = 1;              // bytes of the longest character
  std::array<bool, 256> leadByte_{};  // of a double-byte code page
};

// Converts a line from the ANSI code page as the splitter hands it over,
// piece by piece, straight into the end of its final string.
class AnsiLine final : public LineDecoder {
 public:
  void append(std::string_view piece, std::uint64_t mostToFollow) override {
    text_.makeRoom(carriedLength_ + piece.size(), mostToFollow);
    if (carriedLength_ != 0) piece = finishCarried(piece);
    const std::size_t whole = characters_.whole(piece);
    convert(piece.substr(0, whole));
    carry(piece.substr(whole));
  }

  std::u16string finish() override {
    // A character cut off by the line's end converts as it would in the
    // whole line.
    convert(std::string_view(carried_.data(), carriedLength_));
    carriedLength_ = 0;
    return text_.finish();
  }

 private:
  // Ends the character carried from the last piece with the first bytes of
  // this one; returns what is left of the piece.
  std::string_view finishCarried(std::string_view piece) {
    const std::size_t carried = carriedLength_;
    std::array<char, 2 * AnsiCharacters::kMostCarried + 1> joined{};
    const std::size_t taken = std::min(piece.size(), joined.size() - carried);
    std::memcpy(joined.data(), carried_.data(), carried);
    std::memcpy(joined.data() + carried, piece.data(), taken);
    const std::string_view both(joined.data(), carried + taken);
    const std::size_t whole = characters_.whole(both);
    convert(both.substr(0, whole));
    if (whole < carried) {
      // The piece was too short to end the character.
      carry(both.substr(whole));
      return piece.substr(taken);
    }
    carriedLength_ = 0;
    return piece.substr(whole - carried);
  }

  void carry(std::string_view rest) {
    std::memcpy(carried_.data(), rest.data(), rest.size());
    carriedLength_ = rest.size();
  }

  void convert(std::string_view bytes) {
    if (bytes.empty()) return;
    if (bytes.size() > INT_MAX) throw std::bad_alloc();
    const int byteCount = static_cast<int>(bytes.size());
    std::u16string& text = text_.text();
    const std::size_t old = text.size();
    text.resize(old + bytes.size());
    int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount,
                                       reinterpret_cast<wchar_t*>(text.data() + old), byteCount);
    if (length == 0) {
      // A code page may yield more units than bytes: ask.
      length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount, nullptr, 0);
      text.resize(old + static_cast<std::size_t>(length));
      ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byteCount,
                            reinterpret_cast<wchar_t*>(text.data() + old), length);
    }
    text.resize(old + static_cast<std::size_t>(length));
  }

  const AnsiCharacters characters_;
  LineText text_;
  std::array<char, AnsiCharacters::kMostCarried> carried_{};
  std::size_t carriedLength_ = 0;
};

// What an empty line early in the file does: the pairs after it are read a
// line off (until a second one puts them right again).
void addShiftedPairs(std::u16string& message, std::size_t emptyLine) {
  addDecimal(message, emptyLine);
  message +=
      u" 行目が空です。\r空の行も 1 行に数えるため、そこから後は\r"
      u"名前とコマンドラインの組がずれます。\r区切りの空の行は削除してください。";
}

// The empty lines that end the file, `from` to `to`, and what to do.
void addEmptyLinesAtEnd(std::u16string& message, std::size_t from, std::size_t to) {
  if (from == to) {
    message += u"最後の行 (";
  } else {
    message += u"最後の ";
    addDecimal(message, to - from + 1);
    message += u" 行 (";
    addDecimal(message, from);
    message += u"～";
  }
  addDecimal(message, to);
  message += from == to ? u" 行目) が空です。\r空の行を削除してください。"
                        : u" 行目) が空です。\rこれらの空の行を削除してください。";
}

const char16_t kMixedLineEnds[] = u"改行の形式が混ざっています。";
const char16_t kAlignLineEnds[] =
    u"改行の形式をそろえてください。\r方法は「お読みください.txt」にあります。";

class WindowsTextInput final : public TextInput {
 public:
  WindowsTextInput(std::u16string path, UniqueFile file, std::uint64_t size,
                   std::size_t linesToRead)
      : path_(std::move(path)),
        file_(std::move(file)),
        source_(file_.get(), path_),
        lines_(source_, size, linesToRead, ansi_) {}

  bool atEnd() { return lines_.atEnd(); }

  std::u16string readLine() {
    if (!file_ || lines_.atEnd()) failEnded();
    ++linesRead_;
    std::u16string line = lines_.readLine();
    const bool empty = looksEmpty(line);
    emptyLinesAtEnd_ = empty ? emptyLinesAtEnd_ + 1 : 0;
    shift_.add(linesRead_, empty);
    // An LF is left in a line only where a CR elsewhere made the file read
    // at CR: Notepad shows a line end there.
    // Up to the first, Notepad counts the lines as the reader does.
    if (loneLineFeedLine_ == 0 && line.find(u'\n') != std::u16string::npos)
      loneLineFeedLine_ = linesRead_;
    return line;
  }

  void close() { file_.reset(); }

 private:
  // The file ended after a name line. Said as a user sees the file in
  // Notepad: for a file whose line ends are mixed, the lines the reader
  // counts are none that Notepad shows, so only that is said; an empty line
  // before the last pair is named, for the pairs after it are a line off;
  // empty lines at the end are said to be, with what to delete.
  [[noreturn]] void failEnded() const {
    std::u16string why = u"\r\r";
    if (loneLineFeedLine_ != 0) {
      why += u"LF だけの改行は、行の区切りになりません。\r最初の 1 つは、";
      addDecimal(why, loneLineFeedLine_);
      why += u" 行目の終わりにあります。\r";
      why += kAlignLineEnds;
      failOnFile(FailureKind::ReadPastEndOfFile, kMixedLineEnds, path_, why);
    }
    const unsigned long emptyFrom = linesRead_ - emptyLinesAtEnd_ + 1;
    const bool shifted = shift_.shiftedFrom() != 0;
    if (shifted) addShiftedPairs(why, shift_.shiftedFrom());
    if (emptyLinesAtEnd_ != 0) {
      if (shifted) why += u"\r\r";
      addEmptyLinesAtEnd(why, emptyFrom, linesRead_);
    } else if (!shifted) {
      addDecimal(why, linesRead_);
      why +=
          u" 行目の名前の次に、コマンドラインの行がありません。\r"
          u"名前の行とコマンドラインの行を、2 行で 1 組にして書いてください。";
    }
    failOnFile(FailureKind::ReadPastEndOfFile, u"ファイルが途中で終わっています。", path_, why);
  }

  std::u16string path_;
  UniqueFile file_;
  FileByteSource source_;
  AnsiLine ansi_;  // before lines_, which uses it
  TextLines lines_;
  unsigned long linesRead_ = 0;
  unsigned long emptyLinesAtEnd_ = 0;   // of the lines read so far
  PairShift shift_;                     // of the lines read so far
  unsigned long loneLineFeedLine_ = 0;  // the line that ends at the first; 0 none
};

WindowsTextInput& asWindows(TextInput& file) { return static_cast<WindowsTextInput&>(file); }

}  // namespace

std::u16string WindowsPlatform::programFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      throw DialogFailure(FailureKind::FileNotFound, u"プログラムのフォルダーがわかりません。\r\r" +
                                                         describeSystemError(::GetLastError()));
    }
    if (length < buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  std::u16string folder = fromWide(buffer.data(), length);
  const std::size_t separator = folder.find_last_of(u'\\');
  folder.resize(separator == std::u16string::npos ? 0 : separator);
  // A drive root keeps its backslash: "C:" alone names a current directory.
  if (folder.size() == 2 && folder[1] == u':') folder += u'\\';
  return folder;
}

std::unique_ptr<TextInput> WindowsPlatform::openTextInput(const std::u16string& path,
                                                          std::size_t linesToRead) {
  // Shared with whatever holds it open, to delete or rename it too (a sync
  // client, an editor that saves by renaming): the read is short.
  UniqueFile file(::CreateFileW(wide(extendedLengthPath(path)), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr));
  if (!file) failOpening(path, ::GetLastError());

  // Its size: GetFileInformationByHandle asks for the volume's serial number
  // too, which costs Wine more than reading a small Data.txt whole. A folder
  // never gets here: without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW opens
  // none, on Windows as under Wine, and failOpening names it.
  FILE_STANDARD_INFO information{};
  if (!::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &information,
                                      sizeof information)) {
    information.EndOfFile.QuadPart = 0;
  }
  return std::make_unique<WindowsTextInput>(
      path, std::move(file), static_cast<std::uint64_t>(information.EndOfFile.QuadPart),
      linesToRead);
}

bool WindowsPlatform::atEndOfFile(TextInput& file) { return asWindows(file).atEnd(); }

std::u16string WindowsPlatform::readLine(TextInput& file) { return asWindows(file).readLine(); }

void WindowsPlatform::closeFile(TextInput& file) { asWindows(file).close(); }

void WindowsPlatform::showMessage(const std::u16string& text, const std::u16string& title,
                                  MessageIcon, MessageButtons) {
  // The only icon and button set the launcher asks for.
  ::MessageBoxW(messageOwner(), wide(text), wide(title), MB_OK | MB_ICONSTOP);
}

void WindowsPlatform::startProgram(const std::u16string& commandLine, WindowStyle,
                                   const EntryLines& lines) {
  // Notepad shows a line end inside the entry: what it holds is no line of
  // the file, and starting it could start what no line asked for.
  if (lines.loneLineFeed) {
    std::u16string message = kMixedLineEnds;
    message += u"\r\r選んだ項目 (Data.txt の ";
    addDecimal(message, lines.nameLine);
    message +=
        u" 行目から) に、\rLF だけの改行があります。"
        u"\rLF だけの改行は、行の区切りにならないため、\rこの項目は起動できません。\r";
    message += kAlignLineEnds;
    throw DialogFailure(FailureKind::ProgramStartFailed, message);
  }
  // What a failure adds: the empty lines before the entry that put its
  // lines a line off.
  std::u16string shifted;
  if (lines.shiftedFrom != 0) addShiftedPairs(shifted, lines.shiftedFrom);
  if (lines.emptyAtEndFrom != 0) {
    std::u16string message =
        u"プログラムを起動できません。\r\r選んだ項目は、Data.txt の最後にある\r"
        u"空の行でできた項目です。\r";
    addEmptyLinesAtEnd(message, lines.emptyAtEndFrom, lines.emptyAtEndTo);
    if (!shifted.empty()) message += u"\r\r" + shifted;
    throw DialogFailure(FailureKind::ProgramStartFailed, message);
  }
  // Relative paths in Data.txt mean its folder, whatever folder the program
  // was started from.
  startCommandLine(commandLine, programFolder(), messageOwner(), startCalls_, shifted);
}

void WindowsPlatform::reportFatal(const DialogFailure& failure) {
  ::MessageBoxW(messageOwner(), wide(failure.message()), L"ペロンタ",
                MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
  ::ExitProcess(1);
}
