// The check run: archive folders read back against their checksum files, which the
// standard tool wrote here, so that a file the tool accepts is what the program accepts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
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
    std::filesystem::remove(fsPath(kept + "/" + kSums));
    auto r = check(archive);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(hasLine(r.out, "Archivordner " + programPath(archive) +
                                   " ... ohne Pruefsummen-Datei (wird nicht geprueft)"))
        << r.out;
    auto missing = check(host("gibtsnicht"));
    EXPECT_EQ(missing.exitCode, 1) << missing.out;
    // No folder of the target has one: nothing to check, nothing lost.
    auto none = check(target);
    EXPECT_EQ(none.exitCode, 1) << none.out;
    EXPECT_EQ(none.out.find("FEHLER (ohne"), std::string::npos) << none.out;
}

// Exit code 0 only when every archive folder asked for was checked and whole: a checksum
// file that is there but cannot be read, and one that is gone beside folders that have
// theirs, leave a folder unchecked, and that is an error.
TEST_P(CheckRun, ArchiveFolderLeftUncheckedIsAnError) {
    const std::string sums = archive + "/" + kSums;
    const std::string unchecked = "Archivordner " + programPath(archive) +
                                  " ... FEHLER (Pruefsummen-Datei kann nicht gelesen werden, "
                                  "wird nicht geprueft)";
    struct Case {
        const char* what;
        std::function<void()> harm;
        std::string line;
        bool nativeOnly;
    } cases[] = {
        {"deleted", [&] { std::filesystem::remove(fsPath(sums)); },
         "Archivordner " + programPath(archive) +
             " ... FEHLER (ohne Pruefsummen-Datei, wird nicht geprueft)",
         false},
        {"made a folder", [&] {
             std::filesystem::remove(fsPath(sums));
             makeDirs(sums);
         }, unchecked, false},
        {"made a link", [&] {
             std::filesystem::rename(fsPath(sums), fsPath(host("sums")));
             std::filesystem::create_symlink(host("sums"), sums);
         }, unchecked, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.nativeOnly && isWine()) continue;  // Wine follows a link of the host
        c.harm();
        auto r = check(target);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_TRUE(hasLine(r.out, c.line)) << r.out;
        EXPECT_TRUE(hasLine(e2e::readProgramText(errorFile), c.line));
        EXPECT_NE(r.out.find("Gepruefte Archivordner : 1\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("   ... 1 Archivordner nicht geprueft"), std::string::npos) << r.out;
        // The folder alone: still an error when its file is there but unreadable.
        auto alone = check(archive);
        EXPECT_EQ(alone.exitCode, c.line == unchecked ? 2 : 1) << alone.out;
        removeAll(host("sums"));
        makeArchives();
    }
}

// A checksum file that fails with a read error, on its opening or on its reading, is no
// checksum file missing: the check of the target fails.
TEST_P(CheckRun, ChecksumFileWithReadErrorIsAnError) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    for (const std::string call : {"openat", "read"}) {
        SCOPED_TRACE(call);
        auto r = check(target, e2e::tracedRun({"-P", archive + "/" + kSums, "-e",
                                               "trace=" + call, "-e",
                                               "inject=" + call + ":error=EIO"}));
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_TRUE(hasLine(r.out, "Archivordner " + archive +
                                       " ... FEHLER (Pruefsummen-Datei kann nicht gelesen "
                                       "werden, wird nicht geprueft)"))
            << r.out;
        EXPECT_EQ(r.out.find("nicht in der Pruefsummen-Datei"), std::string::npos) << r.out;
    }
}

// An unfinished mark beside a complete checksum file: the folder is checked, and named.
TEST_P(CheckRun, UnfinishedFolderWithChecksumFileIsChecked) {
    writeFile(archive + "/~vaultix~unfertig~.txt", "");
    const std::string named = "Archivordner " + programPath(archive) +
                              " ... unvollstaendig, wird anhand der Pruefsummen-Datei geprueft";
    auto whole = check(target);
    EXPECT_EQ(whole.exitCode, 0) << whole.out;
    EXPECT_TRUE(hasLine(whole.out, named)) << whole.out;
    EXPECT_NE(whole.out.find("Gepruefte Archivordner : 2\n"), std::string::npos) << whole.out;

    writeFile(archive + "/brief.txt", "Sehr geehrte Damen und Herrn");
    auto r = check(target);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_TRUE(hasLine(r.out, shown(archive, "brief.txt") +
                                   " ... FEHLER (Inhalt stimmt nicht mit der Pruefsumme ueberein)"))
        << r.out;
}

// A path listed twice: with another digest the file cannot match both, an error; with the
// same digest the line says nothing new, and is counted as checked.
TEST_P(CheckRun, PathListedTwice) {
    const std::string sums = archive + "/" + kSums;
    const std::string lines = readFile(sums);
    const std::string other(64, '0');
    writeFile(sums, lines + other + "  brief.txt\n");
    auto r = check(archive);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    const size_t brief = lines.find("  brief.txt\n");
    ASSERT_NE(brief, std::string::npos);
    const auto first = std::count(lines.begin(), lines.begin() + brief, '\n') + 1;
    const auto second = std::count(lines.begin(), lines.end(), '\n') + 1;
    const std::string named = shown(archive, "brief.txt") +
                              " ... FEHLER (Pruefsummen-Datei nennt die Datei zweimal mit "
                              "verschiedenen Pruefsummen, Zeilen " +
                              std::to_string(first) + " und " + std::to_string(second) + ")";
    EXPECT_TRUE(hasLine(r.out, named)) << r.out;
    EXPECT_TRUE(hasLine(e2e::readProgramText(errorFile), named));

    writeFile(sums, lines + lines.substr(brief - 64, 64 + 12));
    auto same = check(archive);
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_NE(same.out.find("Gepruefte Dateien      : 4\n"), std::string::npos) << same.out;
}

// A folder as deep as a path can reach is checked: the walk keeps its levels on a stack
// of its own.
TEST_P(CheckRun, DeepTree) {
    const int depth = isWine() ? 600 : 1900;
    std::string rel;
    for (int i = 0; i < depth; ++i) rel += "d/";
    rel += "abc.txt";
    ASSERT_LT((archive + "/" + rel).size(), 4095u);
    // The shell's tools make a chain of this depth level by level.
    const std::string made = "mkdir -p '" + archive + "/" + rel.substr(0, rel.size() - 8) +
                             "' && printf abc > '" + archive + "/" + rel + "'";
    ASSERT_EQ(std::system(made.c_str()), 0);
    writeFile(archive + "/" + kSums,
              readFile(archive + "/" + kSums) +
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  " + rel +
                  "\n");
    // Natively with a stack of 2 MB, what many systems give a thread: the depth must not
    // depend on the 8 MB a shell's main thread happens to get here.
    e2e::RunExtras extras;
    if (!isWine()) extras.commandPrefix = {"prlimit", "--stack=2097152"};
    auto r = check(archive, extras);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("Gepruefte Dateien      : 4\n"), std::string::npos)
        << r.out.substr(0, 2000);
    ASSERT_EQ(std::system(("rm -rf '" + archive + "/d'").c_str()), 0);
}

// A check that overlaps a backup's rotation: the archive folder is renamed away and
// removed, as the rotation removes it, while the check is held at its third file (strace
// holds the opening of that file until the removal is done). The folder is named once,
// no file of it as damage, and every line is counted.
TEST_P(CheckRun, FolderRemovedDuringTheCheck) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    for (int i = 0; i < 20; ++i)
        writeFile(archive + "/teil" + std::to_string(i % 3) + "/f" + std::to_string(i), "x");
    writeSums(archive);
    // The walk's order, to hold the opening of the third file it reads.
    const std::string trace = host("trace.txt");
    auto whole = checkTraced({"-e", "trace=openat"}, trace);
    ASSERT_EQ(whole.exitCode, 0) << whole.out;
    std::string held;
    {
        std::ifstream in(trace);
        std::string line;
        int files = 0;
        while (std::getline(in, line) && held.empty()) {
            const size_t at = line.find("\"" + archive + "/");
            if (at == std::string::npos || line.find(kSums) != std::string::npos ||
                line.find("O_DIRECTORY") != std::string::npos)
                continue;
            if (++files == 3) held = line.substr(at + 1, line.find('"', at + 1) - at - 1);
        }
    }
    ASSERT_FALSE(held.empty()) << "no third file was opened";

    std::remove(trace.c_str());
    bool removedWhileHeld = false;
    std::thread rotation([&] {
        // The opening is written to the trace as it is held; its end only once done.
        for (int i = 0; i < 6000; ++i) {
            std::ifstream in(trace);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (text.find(held) != std::string::npos) {
                std::filesystem::rename(fsPath(archive), fsPath(target + "/~weg~"));
                removeAll(target + "/~weg~");
                std::ifstream again(trace);
                std::string after((std::istreambuf_iterator<char>(again)), {});
                removedWhileHeld = after.find("DELAYED") == std::string::npos;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    e2e::RunExtras extras = e2e::tracedRun(
        {"-P", held, "-e", "trace=openat", "-e", "inject=openat:delay_enter=5000000"}, trace);
    auto r = check(target, extras);
    rotation.join();
    ASSERT_TRUE(removedWhileHeld) << "the removal took longer than the hold";
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::string named = "Archivordner " + archive +
                              " ... waehrend der Pruefung entfernt (nicht weiter geprueft)";
    EXPECT_TRUE(hasLine(r.out, named)) << r.out;
    EXPECT_EQ(r.out.find(named), r.out.rfind(named)) << r.out;
    EXPECT_EQ(r.out.find("FEHLER"), std::string::npos) << r.out;
    // The kept copy's 3 lines and the archive folder's 23: checked, or not checked with it.
    EXPECT_NE(r.out.find("Gepruefte Archivordner : 1\n"), std::string::npos) << r.out;
    const size_t at = r.out.find("Gepruefte Dateien      : ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const int checked = std::atoi(r.out.c_str() + at + 25);
    const size_t removedAt = r.out.find(" Dateien nicht geprueft (Archivordner waehrend der "
                                        "Pruefung entfernt)");
    ASSERT_NE(removedAt, std::string::npos) << r.out;
    const int removed = std::atoi(r.out.c_str() + r.out.rfind("... ", removedAt) + 4);
    EXPECT_EQ(checked + removed, 26) << r.out;
    EXPECT_GE(checked, 3 + 2) << r.out;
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
