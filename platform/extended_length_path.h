// Paths of MAX_PATH characters and more, in the form Windows opens.
#pragma once

#include <string>

// A program may be started from a folder so deep that the path of a file
// beside it reaches MAX_PATH; without a manifest Windows then opens it only
// in the "\\?\" form, which takes a full path without "." or doubled
// separators. So a path of MAX_PATH characters or more becomes the "\\?\"
// form of its full path ("\\?\UNC\server\share\..." for a UNC path); a
// shorter one, or one already in that form, stays as it is.
std::u16string extendedLengthPath(const std::u16string& path);
