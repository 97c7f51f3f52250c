// Throughput of reading Data.txt in each encoding: LaunchFileReader with a
// cp932 decoder for ANSI, against reading the same bytes plainly through the
// same kind of source and against iconv converting the lines alone. Ends
// with a summary table per fixture.

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launch_table.h"
#include "platform/dialog_platform.h"
#include "platform/line_decoder.h"
#include "platform/line_splitter.h"
#include "platform/text_lines.h"
#include "platform/unicode_text.h"

namespace {

// A file in memory, handed out block by block as ReadFile would: copied.
class MemorySource final : public RewindableByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  void rewind() override { position_ = 0; }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// One iconv conversion, owned; copying would close it twice.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv lacks CP932");
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts all of `in` into `out` (room enough); returns the bytes written.
  std::size_t convert(std::string_view in, char* out, std::size_t room) {
    const Converted done = convertSome(in, out, room);
    if (done.read != in.size()) throw std::runtime_error("not convertible");
    return done.written;
  }

  struct Converted {
    std::size_t read;
    std::size_t written;
  };
  // Like convert, but an incomplete character at the end of `in` is left
  // unread.
  Converted convertSome(std::string_view in, char* out, std::size_t room) {
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t outLeft = room;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) &&
        errno != EINVAL)
      throw std::runtime_error("not convertible");
    return {in.size() - inLeft, room - outLeft};
  }

 private:
  iconv_t cd_;
};

// glibc's CP932 decoder used as the Windows reader uses MultiByteToWideChar:
// piece by piece, straight into the line's final string, a character cut by
// a block's end carried over to the next piece, the room sized as the
// reader sizes it.
class Cp932Line final : public LineDecoder {
 public:
  void append(std::string_view piece, std::uint64_t mostToFollow) override {
    text_.makeRoom(carried_.size() + piece.size(), mostToFollow);
    // The character begun in the last piece, finished a byte at a time.
    while (!carried_.empty() && !piece.empty()) {
      carried_.push_back(piece.front());
      piece.remove_prefix(1);
      convert(carried_);
    }
    if (!piece.empty()) convert(piece);
  }

  std::u16string finish() override {
    if (!carried_.empty()) throw std::runtime_error("not convertible");
    return text_.finish();
  }

 private:
  void convert(std::string_view bytes) {
    std::u16string& text = text_.text();
    const std::size_t old = text.size();
    text.resize(old + bytes.size());
    const Iconv::Converted done =
        iconv_.convertSome(bytes, reinterpret_cast<char*>(text.data() + old), bytes.size() * 2);
    text.resize(old + done.written / 2);
    carried_.assign(bytes.substr(done.read));
  }

  Iconv iconv_{"UTF-16LE", "CP932"};
  LineText text_;
  std::string carried_;
};

// The file services over one file in memory, as the Windows platform does
// them: the default block size, the real file size, the encoding told from
// the lines to be read, cp932 for ANSI.
class BenchPlatform final : public DialogPlatform {
 public:
  explicit BenchPlatform(std::string_view file) : file_(file) {}

  std::u16string programFolder() override { return u"C:\\bench"; }
  std::unique_ptr<TextInput> openTextInput(const std::u16string&,
                                           std::size_t linesToRead) override {
    return std::make_unique<Input>(file_, linesToRead, ansi_);
  }
  bool atEndOfFile(TextInput& file) override { return as(file).lines.atEnd(); }
  std::u16string readLine(TextInput& file) override {
    TextLines& lines = as(file).lines;
    if (lines.atEnd()) throw DialogFailure(FailureKind::ReadPastEndOfFile, u"ended early");
    return lines.readLine();
  }
  void closeFile(TextInput&) override {}
  void appendListItem(const std::u16string&, int) override {}
  std::int16_t selectedListIndex() override { return -1; }
  void showMessage(const std::u16string&, const std::u16string&, MessageIcon,
                   MessageButtons) override {}
  void startProgram(const std::u16string&, WindowStyle, const EntryLines&) override {}
  void closeDialog() override {}
  void reportFatal(const DialogFailure&) override { std::abort(); }

 private:
  struct Input final : TextInput {
    Input(std::string_view bytes, std::size_t linesToRead, LineDecoder& ansi)
        : source(bytes), lines(source, bytes.size(), linesToRead, ansi) {}
    MemorySource source;
    TextLines lines;
  };
  static Input& as(TextInput& file) { return static_cast<Input&>(file); }

  std::string_view file_;
  Cp932Line ansi_;
};

// cp932 text of exactly `length` bytes, about half of them double-byte
// characters, with no line end in it.
std::string cp932Text(std::size_t length) {
  static const std::string unit = [] {
    const std::string_view utf8 = "メモ帳 \"C:\\Program Files\\ペロンタ\\アプリ.exe\" /x 引数あり ";
    std::string out(utf8.size(), '\0');
    out.resize(Iconv("CP932", "UTF-8").convert(utf8, out.data(), out.size()));
    return out;
  }();
  std::string text;
  text.reserve(length);
  while (text.size() + unit.size() <= length) text += unit;
  // The rest from the pattern's start, one whole character at a time.
  for (std::size_t i = 0; text.size() < length;) {
    const auto b = static_cast<unsigned char>(unit[i]);
    const std::size_t size = (b >= 0x81 && b <= 0x9F) || b >= 0xE0 ? 2 : 1;
    if (text.size() + size > length) {
      text.push_back('x');
      continue;
    }
    text.append(unit, i, size);
    i += size;
  }
  return text;
}

struct Fixture {
  std::string name;
  std::string bytes;
  benchmark::TimeUnit unit;
  std::size_t entries;             // what the reader must return
  const char* encoding = "CP932";  // as iconv names it
  std::size_t markLength = 0;
  std::string lineEnd = "\r\n";
};

// The same text as Notepad's UTF-8 (no byte-order mark, so the reader looks
// at every byte it reads to tell) and as its UTF-16 LE.
Fixture inUtf8(const Fixture& cp932) {
  std::string bytes(cp932.bytes.size() * 3 / 2 + 1, '\0');
  bytes.resize(Iconv("UTF-8", "CP932").convert(cp932.bytes, bytes.data(), bytes.size()));
  return {cp932.name + ", UTF-8", std::move(bytes), cp932.unit, cp932.entries, "UTF-8"};
}
Fixture inUtf16(const Fixture& cp932) {
  std::string bytes(cp932.bytes.size() * 2 + 2, '\0');
  bytes.resize(Iconv("UTF-16LE", "CP932").convert(cp932.bytes, bytes.data() + 2, bytes.size() - 2) +
               2);
  bytes[0] = '\xFF';
  bytes[1] = '\xFE';
  return {cp932.name + ", UTF-16",   std::move(bytes), cp932.unit, cp932.entries, "UTF-16LE", 2,
          std::string("\r\0\n\0", 4)};
}

std::vector<Fixture> makeFixtures() {
  std::vector<Fixture> cp932;

  std::string longCommands;
  for (int k = 0; k < 100; ++k) {
    longCommands += cp932Text(20) + "\r\n";
    longCommands += cp932Text(100 * 1024) + "\r\n";
  }
  cp932.push_back(
      {"100 entries of 100 KiB", std::move(longCommands), benchmark::kMillisecond, 100});

  cp932.push_back(
      {"one 50 MiB line", cp932Text(50 << 20) + "\r\nnotepad.exe\r\n", benchmark::kMillisecond, 1});

  std::string small;
  for (int k = 0; k < 100; ++k) {
    small += cp932Text(12) + std::to_string(k) + "\r\n";
    small += cp932Text(40) + std::to_string(k) + "\r\n";
  }
  cp932.push_back({"100 small entries", std::move(small), benchmark::kMicrosecond, 100});

  std::vector<Fixture> fixtures;
  for (const Fixture& fixture : cp932) {
    fixtures.push_back(inUtf8(fixture));
    fixtures.push_back(inUtf16(fixture));
  }
  fixtures.insert(fixtures.begin(), std::make_move_iterator(cp932.begin()),
                  std::make_move_iterator(cp932.end()));
  return fixtures;
}

void setBytes(benchmark::State& state, const std::string& bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void plainRead(benchmark::State& state, const Fixture& fixture) {
  std::vector<char> block(LineSplitter::kDefaultBlockSize);
  for (auto _ : state) {
    MemorySource source(fixture.bytes);
    unsigned sum = 0;
    while (const std::size_t n = source.read(block.data(), block.size()))
      for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(block[i]);
    benchmark::DoNotOptimize(sum);
  }
  setBytes(state, fixture.bytes);
}

// The line splitting alone, as the reader drives it, without conversion
// (but for UTF-16, which is split as UTF-8).
void splitOnly(benchmark::State& state, const Fixture& fixture) {
  struct Counted final : LinePieces {
    void append(std::string_view piece, std::uint64_t) override { total += piece.size(); }
    std::size_t total = 0;
  };
  const bool utf16 = fixture.lineEnd.size() == 4;
  const std::string_view text = std::string_view(fixture.bytes).substr(fixture.markLength);
  for (auto _ : state) {
    MemorySource source(text);
    std::optional<Utf16AsUtf8Source> utf8;
    if (utf16) utf8.emplace(source, false);
    LineSplitter lines(utf16 ? static_cast<ByteSource&>(*utf8) : source, utf16 ? 0 : text.size());
    Counted counted;
    while (!lines.atEnd()) lines.readLine(counted);
    benchmark::DoNotOptimize(counted.total);
  }
  setBytes(state, fixture.bytes);
}

// iconv converting each line whole: what the reader's own conversion is
// measured against.
void decodeOnly(benchmark::State& state, const Fixture& fixture) {
  std::vector<std::string_view> lines;
  const std::string_view all = std::string_view(fixture.bytes).substr(fixture.markLength);
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find(fixture.lineEnd, start);
    lines.push_back(all.substr(start, end - start));
    start = end + fixture.lineEnd.size();  // the fixtures end every line
  }
  Iconv iconv("UTF-16LE", fixture.encoding);
  std::u16string text;
  for (auto _ : state) {
    for (std::string_view line : lines) {
      text.resize(line.size());  // as many units as bytes is room enough
      text.resize(iconv.convert(line, reinterpret_cast<char*>(text.data()), line.size() * 2) / 2);
      benchmark::DoNotOptimize(text.data());
    }
  }
  setBytes(state, fixture.bytes);
}

void reader(benchmark::State& state, const Fixture& fixture) {
  BenchPlatform platform(fixture.bytes);
  for (auto _ : state) {
    LaunchTable table;
    benchmark::DoNotOptimize(LaunchFileReader(platform, table));
    benchmark::DoNotOptimize(table.names.data());
  }
  setBytes(state, fixture.bytes);
}

// The console table, then one line per fixture comparing the three.
class SummaryReporter final : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Repeated runs are summed up by their median, single runs as they are.
      const bool wanted = run.repetitions > 1
                              ? run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"
                              : run.run_type == Run::RT_Iteration;
      if (!wanted) continue;
      const std::string name = run.run_name.function_name;
      const std::size_t slash = name.find('/');
      const double seconds =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto bytes = run.counters.find("bytes_per_second");
      const std::string fixture = name.substr(slash + 1);
      if (!rows_.count(fixture)) order_.push_back(fixture);
      Row& row = rows_[fixture];
      row.seconds[name.substr(0, slash)] = seconds;
      if (bytes != run.counters.end()) row.bytes = bytes->second.value * seconds;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::FILE* out = stdout;
    std::fprintf(out, "\n%-34s %8s %12s %12s %12s %12s %13s\n", "fixture", "MiB", "plain MiB/s",
                 "split MiB/s", "decode MiB/s", "reader MiB/s", "reader/(p+d)");
    for (const std::string& fixture : order_) {
      const Row& row = rows_.at(fixture);
      const double plain = row.get("plain_read"), split = row.get("split"),
                   decode = row.get("decode"), read = row.get("reader");
      const double mib = row.bytes / (1 << 20);
      std::fprintf(out, "%-34s %8.2f %12.0f %12.0f %12.0f %12.0f %13.2f\n", fixture.c_str(), mib,
                   mib / plain, mib / split, mib / decode, mib / read, read / (plain + decode));
    }
  }

 private:
  struct Row {
    double bytes = 0;
    std::map<std::string, double> seconds;
    double get(const std::string& kind) const {
      const auto found = seconds.find(kind);
      return found == seconds.end() ? 0 : found->second;
    }
  };
  std::map<std::string, Row> rows_;
  std::vector<std::string> order_;  // as the fixtures ran
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Fixture> fixtures = makeFixtures();
  for (const Fixture& f : fixtures) {
    // A fixture the reader rejects or misreads would time the wrong thing.
    BenchPlatform platform(f.bytes);
    LaunchTable table;
    if (LaunchFileReader(platform, table) != f.entries) {
      std::fprintf(stderr, "%s: wrong number of entries\n", f.name.c_str());
      return 1;
    }
    std::string id = f.name;
    std::replace(id.begin(), id.end(), ' ', '_');
    using Run = void (*)(benchmark::State&, const Fixture&);
    const std::pair<const char*, Run> kinds[] = {{"plain_read/", plainRead},
                                                 {"split/", splitOnly},
                                                 {"decode/", decodeOnly},
                                                 {"reader/", reader}};
    for (const auto& [kind, run] : kinds) {
      benchmark::RegisterBenchmark((kind + id).c_str(), run, f)->Unit(f.unit)->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
