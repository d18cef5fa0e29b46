/*
 * Turns a digest into lower-case hex and converts between a path and one checksum line, escaping
 * backslash, line feed and carriage return behind a leading backslash. Parsing undoes what
 * checksumLine writes, and also takes upper-case hex and the binary " *" separator.
 */
#include "proof/checksumfile.h"

namespace {
bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
}  // namespace

std::string digestHex(const plat::Sha256Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(digest.size() * 2);
    for (uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

std::string checksumLine(const std::string& hex, std::string_view relativePath) {
    // Escaping is all or nothing: one such byte escapes every one of them in the path and puts the
    // mark in front, while a path without any goes out exactly as it is.
    bool escaped = relativePath.find_first_of("\\\n\r") != std::string_view::npos;
    std::string line;
    line.reserve(hex.size() + relativePath.size() + 4);
    if (escaped) line += '\\';
    line += hex;
    line += "  ";
    for (char c : relativePath) {
        if (!escaped) {
            line += c;
        } else if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

bool parseChecksumLine(std::string_view line, std::string& hex, std::string& relativePath) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool escaped = !line.empty() && line.front() == '\\';
    if (escaped) line.remove_prefix(1);
    constexpr size_t kHexLength = plat::kSha256Size * 2;
    // The digest's hex, a two-byte separator and at least one path byte.
    if (line.size() < kHexLength + 3) return false;
    for (size_t i = 0; i < kHexLength; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!isLowerHex(c)) return false;
    }
    if (line[kHexLength] != ' ' || (line[kHexLength + 1] != ' ' && line[kHexLength + 1] != '*'))
        return false;
    hex.assign(line.substr(0, kHexLength));
    for (char& c : hex)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    std::string_view name = line.substr(kHexLength + 2);
    relativePath.clear();
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (!escaped || c != '\\') {
            relativePath += c;
            continue;
        }
        // A backslash at the very end has nothing to escape, so the line is refused.
        if (++i == name.size()) return false;
        switch (name[i]) {
            case '\\': relativePath += '\\'; break;
            case 'n': relativePath += '\n'; break;
            case 'r': relativePath += '\r'; break;
            default: return false;
        }
    }
    // The limit applies to the unescaped path, so a name whose escapes doubled its text still
    // passes.
    return !relativePath.empty() && relativePath.size() <= kMaxPathText;
}
