// Text at the Win32 boundary: the program holds UTF-8, the system takes UTF-16, and
// every path goes to it as a full "\\?\" path so that neither MAX_PATH nor the current
// folder limits it. Windows build only.
#pragma once

#include <string>
#include <string_view>

namespace plat::text {

// UTF-8 -> UTF-16. False (out empty) for bytes that are not UTF-8: a cut or stray
// continuation byte, an overlong form, a code point beyond U+10FFFF. A surrogate written
// on its own in three bytes is taken back as that unit: it is how wideToUtf8 keeps a
// name with an unpaired surrogate (which Windows allows) intact.
bool utf8ToWide(std::string_view in, std::wstring& out);
std::wstring utf8ToWide(std::string_view in);  // empty when not UTF-8

// UTF-16 -> UTF-8. Surrogate pairs become one four-byte sequence; an unpaired surrogate
// is kept as a three-byte sequence, so that the name opens again.
std::string wideToUtf8(std::wstring_view in);

// Strict UTF-8 as a text file holds it: no overlong forms, no surrogates, nothing above
// U+10FFFF, no cut sequence.
bool isUtf8(std::string_view in);

// For the console: every byte that is not UTF-8 becomes U+FFFD, the rest as utf8ToWide.
std::wstring utf8ToWideLenient(std::string_view in);

// The full "\\?\" form of a path ("\\?\UNC\server\share\..." for a UNC path). Relative
// and drive-relative paths are completed against the current folder; separators become
// backslashes, "." and ".." are resolved, and repeated separators collapse. A name keeps
// its trailing dots and blanks, which the system would otherwise strip: a listed name is
// reached as it was listed. A path already in "\\?\" or "\\.\" form is taken as it is.
// Empty when the path is empty or not UTF-8.
std::wstring extendedPath(std::string_view utf8Path);
// The same for a path already in UTF-16.
std::wstring extendedPath(std::wstring path);

}  // namespace plat::text
