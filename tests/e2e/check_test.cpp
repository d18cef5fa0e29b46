// The check run: archive folders read back against their checksum files, which the
// standard tool wrote here, so that a file the tool accepts is what the program accepts.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "e2e/promise.h"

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

    e2e::ProcessResult check(const std::string& path) {
        return run({"/P", programPath(path), option("/F=", errorFile), "/X"});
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
