// How the report shows names: whatever bytes a name holds, it stays on its own line and
// cannot steer a terminal; the program's own text around it is written as it stands.
#include "fs/report.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

TEST(Report, ShownText) {
    const std::string escapeLike = plat::kIsWindows ? "C:\\x0A\\b" : "C:\\x5Cx0A\\b";
    struct Case {
        const char* what;
        std::string name, shown;
    };
    const Case cases[] = {
        {"plain", "Brief 2024.txt", "Brief 2024.txt"},
        {"UTF-8 of every length", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x93\xB7",
         "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x93\xB7"},
        {"line feed and carriage return", "a\nb\r\n", "a\\x0Ab\\x0D\\x0A"},
        {"escape sequence", "\x1b[2Jx", "\\x1B[2Jx"},
        {"tab, bell, DEL", "\t\a\x7F", "\\x09\\x07\\x7F"},
        {"C1 controls (CSI, NEL)", "\xC2\x9B" "2J\xC2\x85", "\\xC2\\x9B2J\\xC2\\x85"},
        {"U+00A0 is no control", "\xC2\xA0", "\xC2\xA0"},
        {"Latin-1 bytes", "\xE4\xF6\xFC.txt", "\\xE4\\xF6\\xFC.txt"},
        {"cut sequence at the end", "ab\xE2\x82", "ab\\xE2\\x82"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"unpaired surrogate as Windows keeps it", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"stray continuation byte", "\x80z", "\\x80z"},
        {"a name that looks escaped", "C:\\x0A\\b", escapeLike},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shownText(c.name), c.shown);
    }
}

// The format is the program's text; only what "%s" brings in is shown escaped, and the
// other conversions come out as printf writes them.
TEST(Report, FormatTextEscapesOnlyStringArguments) {
    EXPECT_EQ(formatText("%s ... FEHLER\n", "x\ny"), "x\\x0Ay ... FEHLER\n");
    EXPECT_EQ(formatText("\n\n%i %s\n\n", 3, "01.02.2024  10:00:00"), "\n\n3 01.02.2024  10:00:00\n\n");
    EXPECT_EQ(formatText("%5s|%-4s|%.2s|%*s", "a", "b", "cde", 3, "\t"), "    a|b   |cd|\\x09");
    EXPECT_EQ(formatText("%d %u %ld %lld %x %c %%", -1, 2u, 3L, 4LL, 255, 'q'),
              "-1 2 3 4 ff q %");
    EXPECT_EQ(formatText("%02d.%02d.%04d", 1, 2, 2024), "01.02.2024");
    const std::string longName(5000, 'n');
    EXPECT_EQ(formatText("[%s]", longName.c_str()), "[" + longName + "]");
}

}  // namespace
