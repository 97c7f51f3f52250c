// The failure boxes' layout of a quoted path or command line.
#include "platform/message_layout.h"

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Columns a character takes in a Japanese message font. Anything from
// U+1100 up is taken as full-width, "…" and the ambiguous ones too, except
// the half-width forms: too wide at worst, never too narrow.
std::size_t columnsOf(char16_t unit) {
  if (unit == u'\t') return 8;  // as far as a box expands a tab
  if (unit < 0x1100) return 1;
  if ((unit >= 0xFF61 && unit <= 0xFFDC) || (unit >= 0xFFE8 && unit <= 0xFFEE)) return 1;
  return 2;
}

// Where a line may end: after a blank, after a path's or URL's separator,
// or after a list's "、".
bool endsAWord(char16_t unit) {
  return unit == u' ' || unit == u'\t' || unit == u'\u3000' || unit == u'\\' || unit == u'/' ||
         unit == u'、';
}

std::size_t columnsAt(std::u16string_view text, std::size_t at, std::size_t& units) {
  const bool pair =
      isHighSurrogate(text[at]) && at + 1 < text.size() && isLowSurrogate(text[at + 1]);
  units = pair ? 2 : 1;
  return pair ? 2 : columnsOf(text[at]);
}

// The columns of the word that goes on at `at`, up to and with its end.
std::size_t wordColumns(std::u16string_view text, std::size_t at) {
  std::size_t columns = 0;
  for (std::size_t units = 0; at < text.size() && text[at] != u'\r' && text[at] != u'\n';
       at += units) {
    columns += columnsAt(text, at, units);
    if (endsAWord(text[at])) break;
  }
  return columns;
}

}  // namespace

std::u16string textHead(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::u16string(text);
  std::size_t cut = limit;
  if (cut != 0 && isHighSurrogate(text[cut - 1]) && isLowSurrogate(text[cut])) --cut;
  std::u16string head(text.substr(0, cut));
  head += u'\u2026';  // …
  return head;
}

std::u16string textTail(std::u16string_view text, std::size_t columns) {
  std::size_t taken = 0;
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size(); at += units) taken += columnsAt(text, at, units);
  if (taken <= columns) return std::u16string(text);
  // From the end, as far as fits beside the "…" (two columns).
  std::size_t start = text.size();
  taken = 0;
  while (start > 0) {
    std::size_t before = start - 1;
    if (before > 0 && isLowSurrogate(text[before]) && isHighSurrogate(text[before - 1])) --before;
    const std::size_t width = columnsAt(text, before, units);
    if (taken + 2 + width > columns) break;
    taken += width;
    start = before;
  }
  std::u16string tail(1, u'\u2026');
  tail += text.substr(start);
  return tail;
}

std::u16string wordsTail(std::u16string_view text, std::size_t columns) {
  std::u16string tail = textTail(text, columns);
  // Whole (a cut one is as long only where "…" took one unit's place).
  if (tail.size() == text.size()) return tail;
  // What textTail kept, from the first separator on: the most whole words.
  const std::size_t kept = text.size() - (tail.size() - 1);
  const std::size_t separator = text.find_first_of(u"\\/", kept);
  if (separator == std::u16string_view::npos) return tail;
  tail.erase(1, separator - kept);
  return tail;
}

std::u16string brokenIntoLines(std::u16string_view text, std::size_t columns, std::size_t taken) {
  constexpr std::size_t kNone = std::u16string::npos;
  std::u16string lines;
  std::size_t column = taken;   // used on the current line
  std::size_t wordEnd = kNone;  // in `lines`: after the current line's last word end
  std::size_t wordEndColumn = 0;
  for (std::size_t at = 0, units = 0; at < text.size(); at += units) {
    const char16_t unit = text[at];
    if (unit == u'\r' || unit == u'\n') {
      lines += unit;
      column = 0;
      wordEnd = kNone;
      units = 1;
      continue;
    }
    const std::size_t width = columnsAt(text, at, units);
    while (column != 0 && column + width > columns) {
      // The word being written goes to the next line whole if it fits
      // there; one longer than a line fills this one first.
      if (wordEnd != kNone && column - wordEndColumn + wordColumns(text, at) <= columns) {
        lines.insert(wordEnd, 1, u'\r');
        column -= wordEndColumn;
      } else {
        lines += u'\r';
        column = 0;
      }
      wordEnd = kNone;
    }
    lines.append(text.substr(at, units));
    column += width;
    if (endsAWord(unit)) {
      wordEnd = lines.size();
      wordEndColumn = column;
    }
  }
  return lines;
}

std::u16string quotedLines(std::u16string_view label, std::u16string_view text) {
  std::size_t taken = 0;
  for (const char16_t unit : label) taken += columnsOf(unit);
  return std::u16string(label) + brokenIntoLines(text, kMessageLineColumns, taken);
}

std::u16string firstLines(std::u16string_view lines, std::size_t count) {
  // Where the `count`-th line ends, when another follows it.
  std::size_t end = 0;
  for (std::size_t kept = 0;; ++kept) {
    end = lines.find(u'\r', end);
    if (end == std::u16string_view::npos) return std::u16string(lines);
    if (kept + 1 >= count) break;
    ++end;
  }
  std::u16string head(lines.substr(0, end));
  const std::size_t lastLine = head.rfind(u'\r') + 1;  // 0 for the first line
  std::size_t columns = 0;
  std::size_t units = 0;
  for (std::size_t at = lastLine; at < head.size(); at += units)
    columns += columnsAt(head, at, units);
  // Room for the "…" (two columns), from the line's end.
  while (columns + 2 > kMessageLineColumns && head.size() > lastLine) {
    std::size_t last = head.size() - 1;
    if (last > lastLine && isLowSurrogate(head[last]) && isHighSurrogate(head[last - 1])) --last;
    columns -= columnsAt(head, last, units);
    head.erase(last);
  }
  head += u'\u2026';  // …
  return head;
}
