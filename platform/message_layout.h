// The failure boxes' layout: a text's head or tail, and lines of 40 columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `text` whole when it has at most `limit` UTF-16 units; otherwise its first
// `limit` units and "…", one unit fewer when the cut would split a surrogate
// pair.
std::u16string textHead(std::u16string_view text, std::size_t limit);

// `text` whole when it takes at most `columns` columns (see below);
// otherwise "…" and as many of its last characters as fit beside it.
std::u16string textTail(std::u16string_view text, std::size_t columns);

// `text` whole when it takes at most `columns` columns; otherwise "…" and
// as many of its last words as fit beside it, each with the "\" or "/"
// before it, as a path's parts have; textTail when not even the last fits.
std::u16string wordsTail(std::u16string_view text, std::size_t columns);

// The widest line of a quoted path or command line in a failure message, in
// columns: a half-width character takes one, a full-width one two. A message
// box widens itself to a line it cannot break (a long path or URL with no
// blank), up to past the screen's edge; 40 columns are about 260 pixels at
// 100 %, the width at which Wine's boxes wrap text.
inline constexpr std::size_t kMessageLineColumns = 40;

// `text` with a line break (CR) wherever a line would grow past `columns`:
// a word (up to a blank, "\", "/" or "、", each taken as the end of a word) that
// would cross the width goes to the next line whole, after the line's last
// word end; a word longer than a line fills the line first and is cut right
// at the width, never inside a surrogate pair. `taken` columns of the first
// line are already used. The text's own CRs and LFs end lines too. Nothing
// is dropped or changed: take the CRs out and the text is as it was.
std::u16string brokenIntoLines(std::u16string_view text, std::size_t columns,
                               std::size_t taken = 0);

// `label` followed by `text`, broken into lines of kMessageLineColumns.
std::u16string quotedLines(std::u16string_view label, std::u16string_view text);

// The first `count` lines of `lines` (lines of kMessageLineColumns, as
// brokenIntoLines gives them); when some are left out, the last one kept
// ends in "…", in place of what it had no room left for.
std::u16string firstLines(std::u16string_view lines, std::size_t count);
