/*
 * Turns the raw bytes of a source list file into UTF-8 lines, and one such line into the path it
 * names. listFileLines checks for a byte-order mark. UTF-16 in either byte order is converted
 * whole by utf16ToUtf8, a UTF-8 mark is dropped, and other text keeps its bytes and goes through
 * plat::decodeTextLine one line at a time. listLinePath then trims and unquotes a single line, so
 * a caller splits the file first and takes a path from each line.
 */
#include "app/sourcelist.h"

#include "platform/platform.h"
#include "platform/utf8.h"

namespace {

using plat::appendUtf8;

// UTF-16 behind its byte-order mark, to UTF-8; false for a cut unit or a lone surrogate.
bool utf16ToUtf8(const std::string& bytes, bool bigEndian, std::string& out) {
    // An odd byte count means the last unit is cut, so the text is refused before anything is
    // appended.
    if (bytes.size() % 2 != 0) return false;
    // Joins two bytes in the given order, e.g. bytes 0x41 0x00 read little-endian give unit
    // 0x0041.
    auto unitAt = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    // Starts at 2 to step over the byte-order mark, which the caller has already matched.
    for (size_t i = 2; i < bytes.size(); i += 2) {
        char32_t unit = unitAt(i);
        // A low surrogate met here has no high surrogate before it, so it stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs one more full unit after it, and there is none once i + 2
            // reaches the size.
            if (i + 2 >= bytes.size()) return false;
            char32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // E.g. 0xD83D with 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low unit just used, since the loop step adds only one unit.
            i += 2;
        }
        appendUtf8(out, unit);
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Every false return comes before the first push, so on failure lines is left empty.
bool listFileLines(const std::string& bytes, std::vector<std::string>& lines) {
    lines.clear();
    std::string text;
    bool utf16 = false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (!utf16ToUtf8(bytes, false, text)) return false;
        utf16 = true;
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        if (!utf16ToUtf8(bytes, true, text)) return false;
        utf16 = true;
    } else {
        // A string shorter than three bytes compares unequal and is kept whole.
        text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    }
    // No path holds a zero character: UTF-16 without its mark, or no text at all.
    if (text.find('\0') != std::string::npos) return false;
    size_t start = 0;
    // Empty text yields no lines, and a final newline adds no empty last line. E.g. "a\r\nb\n"
    // gives "a" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // UTF-16 text is already UTF-8 after conversion, so only text without a UTF-16 mark goes
        // through decodeTextLine.
        lines.push_back(utf16 ? line : plat::decodeTextLine(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

std::string listLinePath(const std::string& line) {
    size_t begin = 0, end = line.size();
    while (begin < end && isBlank(line[begin])) ++begin;
    while (end > begin && isBlank(line[end - 1])) --end;
    // The length check keeps a lone quote as it is. Blanks inside the quotes stay part of the
    // path, e.g. `  "C:\a b" ` gives `C:\a b`.
    if (end - begin >= 2 && line[begin] == '"' && line[end - 1] == '"') {
        ++begin;
        --end;
    }
    return line.substr(begin, end - begin);
}
