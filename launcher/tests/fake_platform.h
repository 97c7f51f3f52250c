// A fake of the platform for the launcher's tests, the fuzzer and the reader
// benchmark: files are byte strings in memory, read by the real TextLines,
// encodings and all; the fake's ANSI "code page" is UTF-8 too, so fixtures
// can be written as plain literals.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/launch_table.h"
#include "platform/dialog_platform.h"
#include "platform/line_decoder.h"
#include "platform/tests/memory_text.h"
#include "platform/text_lines.h"

class FakePlatform : public DialogPlatform {
 public:
  struct Call {
    Call(std::string operation, std::u16string text = {}, int index = 0)
        : operation(std::move(operation)), text(std::move(text)), index(index) {}
    std::string operation;
    std::u16string text;
    int index;
    bool operator==(const Call&) const = default;
  };

  // What the fake serves.
  std::u16string folder = u"C:\\Program Files\\Joke";
  std::map<std::u16string, std::string> files;
  std::map<std::u16string, FailureKind> openFailures;
  std::optional<FailureKind> startFailure;
  std::int16_t selection = -1;
  std::size_t blockSize = 7;  // small, so lines straddle blocks
  // The fake's code page: UTF-8 unless a test needs another.
  std::u16string (*decode)(std::string_view bytes) = decodeUtf8;

  // What the fake saw.
  std::vector<Call> calls;
  int openFiles = 0;  // neither closed by closeFile nor destroyed
  int closeFileCalls = 0;
  int readLineCalls = 0;
  int endOfFileTests = 0;
  std::optional<std::size_t> linesToRead;  // as the last open asked
  std::optional<TextEncoding> encoding;    // the last file's, as told
  std::optional<LineEnd> lineEnd;          // likewise

  std::u16string dataFilePath() const { return folder + u"\\Data.txt"; }
  void setDataFile(std::string bytes) { files[dataFilePath()] = std::move(bytes); }

  std::vector<Call> callsNamed(std::string_view operation) const {
    std::vector<Call> found;
    for (const Call& call : calls)
      if (call.operation == operation) found.push_back(call);
    return found;
  }

  std::u16string programFolder() override { return folder; }

  std::unique_ptr<TextInput> openTextInput(const std::u16string& path, std::size_t lines) override {
    calls.push_back({"openTextInput", path});
    linesToRead = lines;
    if (auto failure = openFailures.find(path); failure != openFailures.end())
      throw DialogFailure(failure->second, u"cannot open " + path);
    auto file = files.find(path);
    if (file == files.end()) throw DialogFailure(FailureKind::FileNotFound, u"no file " + path);
    auto opened = std::make_unique<File>(*this, file->second, lines);
    encoding = opened->lines.encoding();
    lineEnd = opened->lines.lineEnd();
    return opened;
  }

  bool atEndOfFile(TextInput& file) override {
    ++endOfFileTests;
    return as(file).lines.atEnd();
  }

  std::u16string readLine(TextInput& file) override {
    ++readLineCalls;
    File& f = as(file);
    if (f.lines.atEnd()) throw DialogFailure(FailureKind::ReadPastEndOfFile, u"ended early");
    return f.lines.readLine();
  }

  void closeFile(TextInput& file) override {
    calls.push_back({"closeFile"});
    ++closeFileCalls;
    as(file).close();
  }

  void appendListItem(const std::u16string& text, int index) override {
    calls.push_back({"appendListItem", text, index});
  }

  std::int16_t selectedListIndex() override {
    calls.push_back({"selectedListIndex"});
    return selection;
  }

  void showMessage(const std::u16string& text, const std::u16string& title, MessageIcon icon,
                   MessageButtons buttons) override {
    calls.push_back({"showMessage", text});
    calls.push_back({"messageTitle", title});
    lastIcon = icon;
    lastButtons = buttons;
  }

  void startProgram(const std::u16string& commandLine, WindowStyle style,
                    const EntryLines& lines) override {
    calls.push_back({"startProgram", commandLine});
    lastStyle = style;
    lastEntryLines = lines;
    if (startFailure) throw DialogFailure(*startFailure, u"cannot start " + commandLine);
  }

  void closeDialog() override { calls.push_back({"closeDialog"}); }

  void reportFatal(const DialogFailure& failure) override {
    calls.push_back({"reportFatal", failure.message()});
  }

  std::optional<MessageIcon> lastIcon;
  std::optional<MessageButtons> lastButtons;
  std::optional<WindowStyle> lastStyle;
  std::optional<EntryLines> lastEntryLines;

 private:
  // The fake's code page, given a line's pieces joined.
  class AnsiLine final : public LineDecoder {
   public:
    explicit AnsiLine(const FakePlatform& owner) : owner_(owner) {}
    void append(std::string_view piece, std::uint64_t) override { bytes_.append(piece); }
    std::u16string finish() override { return owner_.decode(std::exchange(bytes_, {})); }

   private:
    const FakePlatform& owner_;
    std::string bytes_;
  };

  struct File : TextInput {
    File(FakePlatform& owner, const std::string& bytes, std::size_t linesToRead)
        : owner(owner),
          source(bytes),
          ansi(owner),
          lines(source, bytes.size(), linesToRead, ansi, owner.blockSize) {
      ++owner.openFiles;
    }
    // Destroying an open input closes it too, but is no call of closeFile.
    ~File() override { close(); }
    void close() {
      if (open) --owner.openFiles;
      open = false;
    }
    FakePlatform& owner;
    MemoryByteSource source;
    AnsiLine ansi;
    TextLines lines;
    bool open = true;
  };

  static File& as(TextInput& file) { return static_cast<File&>(file); }
};

// What LaunchFileReader made of the fake's Data.txt: the entries read, or the
// kind of failure that left it.
struct ReaderOutcome {
  LaunchTable table;
  std::size_t count = 0;
  std::optional<FailureKind> failure;
};

inline ReaderOutcome readLaunchFile(FakePlatform& platform) {
  ReaderOutcome outcome;
  try {
    outcome.count = LaunchFileReader(platform, outcome.table);
  } catch (const DialogFailure& e) {
    outcome.failure = e.kind();
  }
  return outcome;
}
