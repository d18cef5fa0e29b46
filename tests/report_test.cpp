// How the report shows names: whatever bytes a name holds, it stays on its own line and
// cannot steer a terminal; the program's own text around it is written as it stands.
// Which line goes where: the console, and the error file as "/E=" and "/F=" ask.
#include "fs/report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "support/recordingreport.h"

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

// Every call against no error file, "/E=" (failures only) and "/F=" (every line): what
// reaches the console, what the error file, and whether the run now counts a failure.
TEST(Report, WhereEachLineGoes) {
    const std::string line = "Zeile\n";
    struct Case {
        const char* call;
        std::function<void(Report&)> act;
        // inE, inF: the line reaches the error file under "/E=", under "/F=".
        bool console, inE, inF, failure;
    };
    const Case cases[] = {
        {"consoleLine", [](Report& r) { r.consoleLine("Zeile\n"); }, true, false, false, false},
        {"consoleText", [&](Report& r) { r.consoleText(line); }, true, false, false, false},
        {"failureLine", [](Report& r) { r.failureLine("Zeile\n"); }, true, false, false, true},
        {"failureText", [&](Report& r) { r.failureText(line); }, true, false, false, true},
        {"noteFailure", [](Report& r) { r.noteFailure(); }, false, false, false, true},
        {"errorFileLine", [](Report& r) { r.errorFileLine("Zeile\n"); }, false, true, true, false},
        {"bothLines", [&](Report& r) { r.bothLines(line); }, true, true, true, false},
        {"failureLines", [&](Report& r) { r.failureLines(line); }, true, true, true, true},
        {"detailBlock", [&](Report& r) { r.detailBlock(line); }, false, false, true, false},
        {"detailLines", [&](Report& r) { r.detailLines(line); }, true, false, true, false},
    };
    struct Mode {
        const char* what;
        const char* errorFile;
        bool detailed;
    };
    const Mode modes[] = {{"no error file", "", false},
                          {"/E=", "fehler.txt", false},
                          {"/F=", "fehler.txt", true}};
    for (const Case& c : cases) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(c.call) + ", " + m.what);
            RecordingReport report(m.errorFile, m.detailed);
            c.act(report);
            const bool inFile = *m.errorFile != '\0' && (m.detailed ? c.inF : c.inE);
            EXPECT_EQ(report.console, c.console ? line : "");
            EXPECT_EQ(report.errorFile, inFile ? line : "");
            EXPECT_EQ(report.failureReported(), c.failure);
        }
    }
}

// A failure belongs to the report it was reported through, not to the process.
TEST(Report, AFailureIsTheReportsOwn) {
    RecordingReport first, second;
    first.failureLine("%s ... FEHLER\n", "a.txt");
    EXPECT_TRUE(first.failureReported());
    EXPECT_FALSE(second.failureReported());
}

// While held, the error file's text waits in its order; released, it goes in one opening,
// and what follows goes as usual. The console does not wait.
TEST(Report, HeldErrorFileTextIsReleasedInOneBlock) {
    RecordingReport report("fehler.txt", true);
    report.holdErrorFile();
    report.errorFileLine("eins %s\n", "a");
    report.bothLines("zwei\n");
    report.detailLines("drei\n");
    EXPECT_EQ(report.errorFileOpenings, 0);
    EXPECT_EQ(report.console, "zwei\ndrei\n");
    report.releaseErrorFile();
    EXPECT_EQ(report.errorFile, "eins a\nzwei\ndrei\n");
    EXPECT_EQ(report.errorFileOpenings, 1);
    report.errorFileLine("vier\n");
    EXPECT_EQ(report.errorFile, "eins a\nzwei\ndrei\nvier\n");
    EXPECT_EQ(report.errorFileOpenings, 2);
}

// An error file that cannot be written is said once, as a failure, wherever the first line
// for it came from; the lines for the console go on as before.
TEST(Report, AnUnwritableErrorFileIsReportedOnce) {
    using State = RecordingReport::ErrorFile;
    struct Case {
        State state;
        const char* line;
    };
    const Case cases[] = {
        {State::Unwritable, "FEHLER: Fehler-Datei fehler.txt kann nicht geschrieben werden\n"},
        {State::Refused,
         "FEHLER: Fehler-Datei fehler.txt wird nicht beschrieben (fremder Verweis oder weiterer "
         "Name einer Datei)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RecordingReport report("fehler.txt", true);
        report.errorFileState = c.state;
        report.bothLines("a\n");
        report.errorFileLine("b\n");
        report.detailLines("c\n");
        EXPECT_EQ(report.console, "a\n" + std::string(c.line) + "c\n");
        EXPECT_EQ(report.errorFile, "");
        EXPECT_TRUE(report.failureReported());
    }
}

}  // namespace
