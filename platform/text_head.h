#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `text` whole when it has at most `limit` UTF-16 units; otherwise its first
// `limit` units and "…", one unit fewer when the cut would split a surrogate
// pair.
std::u16string textHead(std::u16string_view text, std::size_t limit);
