// The lines of an archive folder's checksum file, in the form the standard checksum
// tools write and check ("<64 hex digits>  <path>"), so that an archive can be checked
// without this program.
#pragma once

#include <string>
#include <string_view>

#include "fs/paths.h"
#include "platform/hash.h"

// The longest line a checksum file can hold for a path of kMaxPathText bytes: the escape
// mark, the digest, its separator, the path with every byte escaped, a carriage return.
// A longer one is no line of any archive and is never held in memory whole.
inline constexpr size_t kMaxChecksumLineText = 1 + plat::kSha256Size * 2 + 2 + 2 * kMaxPathText + 1;

// Lower-case hex, as the tools write it.
std::string digestHex(const plat::Sha256Digest& digest);

// One line, line feed included. The path is relative to the archive folder, with '/'
// between its folders on every system (a Windows name never holds '/', and the tools
// accept it there too). A path holding a backslash, a line feed or a carriage return is
// written escaped ('\\', "\\n", "\\r") behind a leading backslash, as the tools do.
std::string checksumLine(const std::string& hex, std::string_view relativePath);

// Reads one line without its line end (a carriage return before it is dropped too, for a
// file that passed through a Windows editor). Accepts the text form ("  ") and the binary
// form (" *") and the escaped form. False for anything else, a path longer than a path
// can be (kMaxPathText) among it.
bool parseChecksumLine(std::string_view line, std::string& hex, std::string& relativePath);
