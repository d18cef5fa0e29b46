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

VAULTIX_E2E_FLAVOURS(ReportNames);

}  // namespace
