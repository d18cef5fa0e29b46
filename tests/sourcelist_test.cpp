/*
 * Checks how a list file's bytes become lines, and how each line becomes a path. listFileLines
 * takes UTF-8 with or without its mark, UTF-16 of either byte order behind a mark, and non-UTF-8
 * lines of older files, and it returns false for bytes that cannot be list text. listLinePath
 * trims blanks and tabs and drops one pair of enclosing quotes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/sourcelist.h"
#include "platform/platform.h"

namespace {

// UTF-16 bytes of an ASCII text, in either byte order, behind a byte-order mark.
std::string utf16(const std::string& text, bool bigEndian) {
    // The mark comes first so the byte order can be told; each ASCII character then takes two
    // bytes, one of them zero, e.g. 'A' gives 00 41 big-endian and 41 00 little-endian.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : text) {
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

TEST(ListFileLines, EncodingsAsWindowsWritesThem) {
    using Lines = std::vector<std::string>;
    const std::string umlaut = "D:\\Gr\xC3\xBC\xC3\x9F""e";  // D:\Grüße in UTF-8
    const struct {
        const char* name;
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"UTF-8", "C:\\A\nC:\\B", {"C:\\A", "C:\\B"}},
        {"UTF-8 with a mark and CR LF", "\xEF\xBB\xBF" + umlaut + "\r\nC:\\B\r\n", {umlaut, "C:\\B"}},
        {"UTF-16LE (Notepad's Unicode, PowerShell 5)", utf16("C:\\A\r\nC:\\B\r\n", false), {"C:\\A", "C:\\B"}},
        {"UTF-16BE", utf16("C:\\A\nC:\\B", true), {"C:\\A", "C:\\B"}},
        {"UTF-16LE beyond the BMP",
         std::string("\xFF\xFE" "C\0:\0\\\0\x3D\xD8\x37\xDC", 12), {"C:\\\xF0\x9F\x90\xB7"}},
        {"empty lines stay lines", "\n\nC:\\A\n", {"", "", "C:\\A"}},
        {"nothing", "", {}},
        {"only a mark", "\xEF\xBB\xBF", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines;
        // A false return ends the test here, before a list that was never filled is compared.
        ASSERT_TRUE(listFileLines(c.bytes, lines));
        EXPECT_EQ(lines, c.lines);
    }
}

// A line that is not UTF-8 is an older file in the ANSI code page (Windows: each byte a
// character of it, in UTF-8); POSIX takes the bytes as they are.
TEST(ListFileLines, AnsiLineOfAnOlderFile) {
    std::vector<std::string> lines;
    ASSERT_TRUE(listFileLines("D:\\Gr\xFC\xDF""e\r\nC:\\B", lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "C:\\B");
    // On Windows each of the two high bytes turns into one character, so the line counts 8
    // characters; at least one of them needs more than one byte in UTF-8, so the byte size is
    // larger.
    if (plat::kIsWindows) {
        EXPECT_EQ(characterCount(lines[0]), 8u) << lines[0];
        EXPECT_GT(lines[0].size(), 8u) << "the two bytes were not read in the code page";
    } else {
        EXPECT_EQ(lines[0], "D:\\Gr\xFC\xDF""e");
    }
}

// Every case must make listFileLines return false: UTF-16 without its mark, an odd byte count, a
// surrogate without its partner, or a zero character.
TEST(ListFileLines, BytesThatAreNoListText) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-16LE without its mark", std::string("C\0:\0\\\0A\0", 8)},
        {"odd number of UTF-16 bytes", std::string("\xFF\xFE" "C\0:", 5)},
        {"lone low surrogate", std::string("\xFF\xFE" "\x00\xDC", 4)},
        {"high surrogate at the end", std::string("\xFF\xFE" "A\0\x3D\xD8", 6)},
        {"zero character in UTF-16", std::string("\xFF\xFE" "A\0\0\0B\0", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        EXPECT_FALSE(listFileLines(c.bytes, lines));
    }
}

TEST(ListLinePath, BlanksTabsAndQuotes) {
    const struct {
        const char* line;
        const char* path;
    } cases[] = {
        {"D:\\Daten", "D:\\Daten"},
        {"  D:\\Meine Daten \t", "D:\\Meine Daten"},
        {"\"D:\\Meine Daten\"", "D:\\Meine Daten"},
        {"\t \"D:\\Meine Daten\"  ", "D:\\Meine Daten"},
        {"\" D:\\x \"", " D:\\x "},  // inside the quotes is the path as written
        {"\"D:\\offen", "\"D:\\offen"},
        {"\"\"", ""},
        {"\"", "\""},
        {" \t ", ""},
        {"", ""},
    };
    // The brackets make blanks and tabs at the line's ends visible when a case fails.
    for (const auto& c : cases) EXPECT_EQ(listLinePath(c.line), c.path) << "[" << c.line << "]";
}

}  // namespace
