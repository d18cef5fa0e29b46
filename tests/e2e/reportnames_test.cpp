// Names are data: whatever a file or folder is called, the report shows it as one line
// of its own, and the exit code comes from what the run did, never from its text.
#include <string>
#include <vector>

#include "e2e/promise.h"

namespace {

class ReportNames : public e2e::SourceTargetTest {
protected:
    std::vector<std::string> args(std::vector<std::string> extra = {}) const {
        std::vector<std::string> a = {programPath(src), programPath(target),
                                      option("/F=", errorFile), "/X"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }

    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
};

// Names that read like the report's failure lines, in a run where everything is copied.
TEST_P(ReportNames, FailureWordsInNamesLeaveACleanRun) {
    std::vector<std::string> names = {"x ... FEHLER", "FEHLER", "y ... FEHLER (nicht kopiert)"};
    if (!isWine()) names.push_back("FEHLER: z");  // ':' is no name character on Windows
    for (const std::string& n : names) writeFile(src + "/" + n, n);
    writeFile(src + "/FEHLER ... FEHLER/inner.txt", "inner");
    auto r = run(args());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        EXPECT_EQ(readFile(archive + "/" + n), n);
        std::string shown = programPath(src) + programSeparator() + n;
        EXPECT_TRUE(hasLine(r.out, shown)) << r.out;
        EXPECT_EQ(count(e2e::readProgramText(errorFile), "\n" + shown + " ... erfolgreich kopiert\n"), 1u);
    }
    EXPECT_EQ(readFile(archive + "/FEHLER ... FEHLER/inner.txt"), "inner");
    // The promise check reads the report's text, which these names are made to mislead.
    auto differences = verify::compareTrees(src, archive, attributeCheck());
    EXPECT_TRUE(differences.empty()) << verify::joinLines(differences);
}

// Names that would end a line, forge one or steer a terminal, and bytes that are no
// UTF-8: each file is copied and has exactly one line, on the console and in the error
// file, where it is shown escaped.
TEST_P(ReportNames, ControlCharactersAndForeignBytesAreShownEscaped) {
    struct Case {
        std::string name, shown;
    };
    std::vector<Case> cases = {
        {"csi \xC2\x9B" "2J", "csi \\xC2\\x9B2J"},  // U+009B, a legal Windows name
        {"nel \xC2\x85.txt", "nel \\xC2\\x85.txt"},
    };
    if (!isWine()) {  // no Windows name holds these
        cases.push_back({"x\nhacker::0:0:::\n", "x\\x0Ahacker::0:0:::\\x0A"});
        cases.push_back({"cr\rback", "cr\\x0Dback"});
        cases.push_back({"\x1b[2Jclear", "\\x1B[2Jclear"});
        cases.push_back({"latin1 \xE4\xF6\xFC", "latin1 \\xE4\\xF6\\xFC"});
        cases.push_back({"back\\slash \\x0A", "back\\slash \\x5Cx0A"});
    }
    for (const Case& c : cases) writeFile(src + "/" + c.name, c.name);
    const std::string folder = isWine() ? "dir \xC2\x9B" : "dir\nFEHLER";
    const std::string folderShown = isWine() ? "dir \\xC2\\x9B" : "dir\\x0AFEHLER";
    writeFile(src + "/" + folder + "/inner.txt", "inner");

    auto r = run(args());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    const std::string log = e2e::readProgramText(errorFile);
    const std::string top = programPath(src) + programSeparator();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(readFile(archive + "/" + c.name), c.name);
        EXPECT_EQ(count(r.out, "\n" + top + c.shown + "\n"), 1u) << r.out;
        EXPECT_EQ(count(log, "\n" + top + c.shown + " ... erfolgreich kopiert\n"), 1u) << log;
    }
    EXPECT_EQ(readFile(archive + "/" + folder + "/inner.txt"), "inner");
    const std::string inner = top + folderShown + programSeparator() + "inner.txt";
    EXPECT_TRUE(hasLine(r.out, inner)) << r.out;
    EXPECT_TRUE(hasLine(log, inner + " ... erfolgreich kopiert")) << log;
    // Nothing but the escaped forms: no raw control byte, no forged line.
    for (const std::string& text : {r.out, log}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find("\nhacker"), std::string::npos);
        EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos);
    }
}

VAULTIX_E2E_FLAVOURS(ReportNames);

}  // namespace
