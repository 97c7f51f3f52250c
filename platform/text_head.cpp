#include "platform/text_head.h"

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string textHead(std::u16string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::u16string(text);
  std::size_t cut = limit;
  if (cut != 0 && isHighSurrogate(text[cut - 1]) && isLowSurrogate(text[cut])) --cut;
  std::u16string head(text.substr(0, cut));
  head += u'\u2026';  // …
  return head;
}
