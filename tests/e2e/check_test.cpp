// The check run: archive folders read back against their checksum files, which the
// standard tool wrote here, so that a file the tool accepts is what the program accepts.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e/promise.h"
#include "e2e/trace.h"

namespace {

const char* const kSums = "~vaultix~pruefsummen~.sha256";

class CheckRun : public e2e::SourceTargetTest {
protected:
    std::string archive, kept;

    void SetUp() override {
        SourceTargetTest::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v sha256sum >/dev/null 2>&1") != 0) GTEST_SKIP();
        archive = target + "/ARCHIV_20261201_220000";
        kept = target + "/SICHER/ARCHIV_20261101_220000_S";
        makeArchives();
    }

    // Two whole archive folders, one of them a kept copy.
    void makeArchives() {
        removeAll(target);
        for (const std::string& folder : {archive, kept}) {
            writeFile(folder + "/brief.txt", "Sehr geehrte Damen und Herren");
            writeFile(folder + "/Fotos 2026/Grüße ✓.jpg", std::string(300000, 'x'));
            writeFile(folder + "/leer.dat", "");
            writeSums(folder);
        }
    }

    // What the standard tool writes for every file of the folder.
    static void writeSums(const std::string& folder) {
        std::string command = "cd '" + folder + "' && find . -type f ! -name '~vaultix~*' "
                              "-printf '%P\\0' | sort -z | xargs -0 sha256sum > '" + kSums + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    e2e::ProcessResult check(const std::string& path, const e2e::RunExtras& extras = {}) {
        return run({"/P", programPath(path), option("/F=", errorFile), "/X"}, std::nullopt,
                   extras);
    }

    // Why faults cannot be injected here; nullptr when they can.
    const char* noInjection() const {
        if (isWine()) return "faults are injected into the native program";
        if (!e2e::haveStrace()) return "strace is not installed";
        return nullptr;
    }

    // A check of the archive folder under strace.
    e2e::ProcessResult checkTraced(const std::vector<std::string>& straceOptions,
                                   const std::string& traceFile = "/dev/null") {
        return check(archive, e2e::tracedRun(straceOptions, traceFile));
    }

    // The number of the nth call of a trace's calls (all of one kind) whose line holds
    // mark; 0 when there is none.
    static int nthCallWith(const std::string& traceFile, const std::string& mark, int nth) {
        std::ifstream in(traceFile);
        std::string line;
        int calls = 0;
        while (std::getline(in, line)) {
            ++calls;
            if (line.find(mark) != std::string::npos && --nth == 0) return calls;
        }
        return 0;
    }

    std::string shown(const std::string& folder, const std::string& rel) const {
        std::string path = programPath(folder) + programSeparator() + rel;
        if (isWine())
            for (char& c : path)
                if (c == '/') c = '\\';
        return path;
    }
};

TEST_P(CheckRun, IntactArchivesPass) {
    auto r = check(target);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Gepruefte Archivordner : 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Gepruefte Dateien      : 6\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FEHLER"), std::string::npos) << r.out;
    std::string log = e2e::readProgramText(errorFile);
    EXPECT_TRUE(hasLine(log, shown(kept, "Fotos 2026/Grüße ✓.jpg") + " ... in Ordnung")) << log;
}

TEST_P(CheckRun, DamageIsFoundAndNamed) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> harm;
        std::string rel;
        const char* cause;
    } cases[] = {
        {"a byte flipped", [](const std::string& f) {
             writeFile(f + "/Fotos 2026/Grüße ✓.jpg", std::string(299999, 'x') + "y");
         }, "Fotos 2026/Grüße ✓.jpg", "(Inhalt stimmt nicht mit der Pruefsumme ueberein)"},
        {"a file deleted", [](const std::string& f) {
             std::filesystem::remove(fsPath(f + "/brief.txt"));
         }, "brief.txt", "(fehlt)"},
        {"a file added", [](const std::string& f) { writeFile(f + "/neu/dazu.txt", "dazu"); },
         "neu/dazu.txt", "(nicht in der Pruefsummen-Datei)"},
        {"an empty file filled", [](const std::string& f) { writeFile(f + "/leer.dat", "0"); },
         "leer.dat", "(Inhalt stimmt nicht mit der Pruefsumme ueberein)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.harm(kept);
        auto r = check(target);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        std::string line = shown(kept, c.rel) + " ... FEHLER " + c.cause;
        EXPECT_TRUE(hasLine(r.out, line)) << r.out;
        EXPECT_TRUE(hasLine(e2e::readProgramText(errorFile), line));
        EXPECT_NE(r.out.find("   ... 1 Dateien beschaedigt"), std::string::npos) << r.out;
        // The other archive folder is still whole, and the check run changed nothing.
        auto alone = check(archive);
        EXPECT_EQ(alone.exitCode, 0) << alone.out;
        makeArchives();
    }
}

TEST_P(CheckRun, NothingToCheck) {
    std::filesystem::remove(fsPath(archive + "/" + kSums));
    auto r = check(archive);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(hasLine(r.out, "Archivordner " + programPath(archive) +
                                   " ... ohne Pruefsummen-Datei (wird nicht geprueft)"))
        << r.out;
    auto missing = check(host("gibtsnicht"));
    EXPECT_EQ(missing.exitCode, 1) << missing.out;
    // The kept copy is still checked when the target is named.
    auto whole = check(target);
    EXPECT_EQ(whole.exitCode, 0) << whole.out;
    EXPECT_NE(whole.out.find("Gepruefte Archivordner : 1\n"), std::string::npos) << whole.out;
}

// A listing that fails part-way is named, never taken for the folder's end, and the files
// it did not deliver are not named missing. The fault is the folder's second listing call,
// found by a first traced run.
TEST_P(CheckRun, ListingThatFailsPartWayIsNamed) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    // More files than one listing call delivers.
    for (int i = 0; i < 3000; ++i) writeFile(archive + "/viele/f" + std::to_string(i), "x");
    writeSums(archive);
    const std::string trace = host("trace.txt");
    auto whole = checkTraced({"-y", "-e", "trace=getdents64"}, trace);
    ASSERT_EQ(whole.exitCode, 0) << whole.out;
    const int call = nthCallWith(trace, archive + "/viele>", 2);
    ASSERT_GT(call, 0) << "the folder was listed in one call";

    auto r = checkTraced({"-e", "trace=getdents64", "-e",
                          "inject=getdents64:error=EIO:when=" + std::to_string(call)});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    const std::string line =
        archive + "/viele ... FEHLER (Verzeichnis konnte nicht vollstaendig gelesen werden)";
    EXPECT_TRUE(hasLine(r.out, line)) << r.out;
    EXPECT_TRUE(hasLine(e2e::readProgramText(errorFile), line));
    EXPECT_EQ(r.out.find("(fehlt)"), std::string::npos) << r.out;
}

// An entry the listing names but cannot describe is named as such, not as missing. The
// fault is the listing's description of it by its name (and the older call tried then).
TEST_P(CheckRun, EntryThatCannotBeDescribedIsNamed) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    const std::string trace = host("trace.txt");
    auto whole = checkTraced({"-e", "trace=statx,newfstatat"}, trace);
    ASSERT_EQ(whole.exitCode, 0) << whole.out;
    const e2e::DescriptionCalls calls = e2e::lastDescriptionOf(trace, "brief.txt");
    ASSERT_GT(calls.statx, 0) << "the listing never described brief.txt by its name";

    auto r = checkTraced(calls.failing());
    EXPECT_EQ(r.exitCode, 2) << r.out;
    const std::string line =
        archive + "/brief.txt ... FEHLER (Eintrag kann nicht gelesen werden)";
    EXPECT_TRUE(hasLine(r.out, line)) << r.out;
    EXPECT_TRUE(hasLine(e2e::readProgramText(errorFile), line));
    EXPECT_EQ(r.out.find("(fehlt)"), std::string::npos) << r.out;
}

#ifndef _WIN32
// Names the tool writes escaped: a line feed and a backslash in a name.
TEST_P(CheckRun, EscapedNamesNatively) {
    if (isWine()) GTEST_SKIP() << "no such names on Windows";
    writeFile(archive + "/zeilen\nvorschub.txt", "a");
    writeFile(archive + "/schraeg\\strich.txt", "b");
    writeSums(archive);
    auto r = check(archive);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    writeFile(archive + "/zeilen\nvorschub.txt", "c");
    EXPECT_EQ(check(archive).exitCode, 2);
}
#endif

VAULTIX_E2E_FLAVOURS(CheckRun);

}  // namespace
