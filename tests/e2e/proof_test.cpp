// "/P" in backup runs: the new archive folder's checksum file, read by the standard tool
// and by the program's own check, carried into kept copies, and with "/H" the content
// of an unchanged file compared with the previous archive folder's line.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/backup_run.h"

namespace {

namespace fs = std::filesystem;
using backup::archiveName;

const char* const kSums = "~vaultix~pruefsummen~.sha256";
const char* const kDays[] = {"2007-06-25 22:15:00", "2007-06-26 22:15:00",
                             "2007-06-27 22:15:00"};

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

ino_t inodeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ProofRun : public backup::BackupRun {
protected:
    void SetUp() override {
        BackupRun::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v sha256sum >/dev/null 2>&1") != 0) GTEST_SKIP();
    }

    // Names the standard tool writes as they are, and (natively) names it escapes.
    void makeSource() {
        writeFile(host("daten/brief.txt"), "Sehr geehrte Damen und Herren");
        writeFile(host("daten/leer.dat"), "");
        writeFile(host("daten/Fotos 2026/Grüße ✓.jpg"), std::string(300000, 'x'));
        writeFile(host("daten/Fotos 2026/tief/a b  c.txt"), "zwei Blanks");
        if (!isWine()) {
            writeFile(host("daten/zeilen\nvorschub.txt"), "a");
            writeFile(host("daten/schraeg\\strich.txt"), "b");
            writeFile(host("daten/Fotos 2026/zweiter Name.txt"), "ein Inhalt, zwei Namen");
            fs::create_hard_link(host("daten/Fotos 2026/zweiter Name.txt"),
                                 host("daten/erster Name.txt"));
            fs::create_symlink("brief.txt", host("daten/verweis"));
        }
    }

    e2e::ProcessResult runOn(int day, std::vector<std::string> options) {
        std::vector<std::string> args = {at("daten"), at("ziel")};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(option("/E=", host("fehler.txt")));
        args.push_back("/X");
        e2e::RunExtras extras;
        extras.workingFolder = work.path();
        extras.commandPrefix = {"faketime", "-f", kDays[day]};
        // File times stay the real ones, which "touch -r" below compares.
        extras.environment = {{"TZ", "Europe/Berlin"},
                              {"NO_FAKE_STAT", "1"},
                              {"FAKETIME_SKIP_CMDS", "wineserver64,wineserver"},
                              {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
        return run(args, std::nullopt, extras);
    }

    // The archive folder of a day's run, with or without its permanent mark.
    std::string archive(int day) const {
        const std::string marked = host("ziel/" + archiveName(kDays[day], true));
        return exists(marked) ? marked : host("ziel/" + archiveName(kDays[day], false));
    }

    // What the standard tool writes for every file of the folder, in its own escaping.
    static std::vector<std::string> toolLines(const std::string& folder) {
        return sortedLines(commandOutput(
            "cd '" + folder + "' && find . -type f ! -name '~vaultix~*' -printf '%P\\0' | "
            "xargs -0 -r sha256sum"));
    }

    static bool toolAccepts(const std::string& folder) {
        return std::system(("cd '" + folder + "' && sha256sum -c --quiet --strict '" + kSums +
                            "' >/dev/null 2>&1")
                               .c_str()) == 0;
    }

    // The folder's checksum file holds one line per file, as the tool writes it, and
    // passes both the tool's check and the program's own.
    void expectProven(const std::string& folder) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(exists(folder + "/" + kSums));
        EXPECT_EQ(sortedLines(readFile(folder + "/" + kSums)), toolLines(folder));
        EXPECT_TRUE(toolAccepts(folder));
        e2e::ProcessResult check = run({"/P", programPath(folder), "/X"});
        EXPECT_EQ(check.exitCode, 0) << check.out;
    }
};

// The first run with "/P": every file copied gets its line, names escaped as the tool
// escapes them; the checksum file itself is neither copied nor counted, a link gets no
// line (the tool would follow it), and a file's second name gets one.
TEST_P(ProofRun, FirstRunWritesTheChecksumFile) {
    makeSource();
    // The archive folder keeps its source's time though the checksum file comes last.
    const auto sourceTime = fs::last_write_time(host("daten")) - std::chrono::hours(30);
    fs::last_write_time(host("daten"), sourceTime);
    e2e::ProcessResult r = runOn(0, {"/P"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const int files = isWine() ? 4 : 9;
    EXPECT_NE(r.out.find("Kontrollierte Dateien       : " + std::to_string(files) + "\n"),
              std::string::npos)
        << r.out;
    expectProven(archive(0));
    EXPECT_FALSE(exists(archive(0) + "/~vaultix~pruefsummen~.tmp"));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(
                  fs::last_write_time(archive(0)) - sourceTime).count(),
              0);
    if (!isWine()) {
        // Its names and digests tell about files the archive may keep private.
        struct stat st;
        ASSERT_EQ(stat((archive(0) + "/" + kSums).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    // Without the switch no checksum file.
    e2e::ProcessResult plain = runOn(1, {});
    EXPECT_EQ(plain.exitCode, 0) << plain.out;
    EXPECT_FALSE(exists(archive(1) + "/" + kSums));
}

// Several sources: each in its subfolder, the lines below it.
TEST_P(ProofRun, SeveralSourcesShareOneChecksumFile) {
    writeFile(host("daten/a.txt"), "A");
    writeFile(host("mehr/sub/b.txt"), "B");
    e2e::ProcessResult r = runOn(0, {"/P", option("/Q=", host("mehr"))});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    expectProven(archive(0));
    EXPECT_NE(readFile(archive(0) + "/" + kSums).find("  mehr/sub/b.txt\n"),
              std::string::npos);
}

// A source file named like the checksum file would pass for it: it is named and not
// copied, and the archive's own checksum file stays the run's.
TEST_P(ProofRun, SourceFileNamedLikeTheChecksumFile) {
    writeFile(host("daten/a.txt"), "A");
    writeFile(host(std::string("daten/") + kSums), "0000  a.txt\n");
    e2e::ProcessResult r = runOn(0, {"/P"});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find(in(at("daten"), kSums) + " ... FEHLER (Name einer Arbeitsdatei"),
              std::string::npos)
        << r.out;
    expectProven(archive(0));
}

// Kept copies carry their archive folder's checksum file, copied or (with "/H") linked,
// and it matches there; the copy is not counted as a file of the run.
TEST_P(ProofRun, KeptCopiesCarryTheChecksumFile) {
    for (const bool links : {false, true}) {
        SCOPED_TRACE(links ? "/H" : "copies");
        makeSource();
        std::vector<std::string> options = {"/P", "/S", "/Z=2"};
        if (links) options.push_back("/H");
        std::string firstLines;
        for (int day = 0; day < 3; ++day) {
            e2e::ProcessResult r = runOn(day, options);
            EXPECT_EQ(r.exitCode, 0) << r.out;
            if (day == 0) firstLines = readFile(archive(0) + "/" + kSums);
        }
        const std::string kept = host("ziel/SICHER/" + archiveName(kDays[0], true));
        ASSERT_FALSE(exists(archive(0)));
        expectProven(kept);
        EXPECT_EQ(readFile(kept + "/" + kSums), firstLines);
        e2e::ProcessResult check = run({"/P", at("ziel"), "/X"});
        EXPECT_EQ(check.exitCode, 0) << check.out;
        EXPECT_NE(check.out.find("Gepruefte Archivordner : 3\n"), std::string::npos) << check.out;
        removeAll(host("ziel"));
        removeAll(host("daten"));
    }
}

// A file whose content changed while its time was restored ("touch -r"): "/H /P" copies
// it afresh and says so, leaving the older archive's file as it was; "/H" alone links it.
TEST_P(ProofRun, UnchangedTimeButChangedContent) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool copiedAfresh;
    } cases[] = {
        {"/H /P", {"/H", "/P"}, true},
        {"/H", {"/H"}, false},
    };
    const std::string changed = "Fotos 2026/Grüße ✓.jpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeSource();
        ASSERT_EQ(runOn(0, {"/H", "/P"}).exitCode, 0);
        const std::string file = host("daten/" + changed);
        const fs::file_time_type time = fs::last_write_time(file);
        writeFile(file, std::string(299999, 'x') + "y");
        fs::last_write_time(file, time);

        e2e::ProcessResult second = runOn(1, c.options);
        EXPECT_EQ(second.exitCode, 0) << second.out;
        const std::string line =
            in(at("daten"), changed) +
            " ... Inhalt geaendert bei unveraendertem Zeitstempel (neu kopiert)";
        const std::string errors = e2e::readProgramText(host("fehler.txt"));
        EXPECT_EQ(second.out.find(line) != std::string::npos, c.copiedAfresh) << second.out;
        EXPECT_EQ(errors.find(line) != std::string::npos, c.copiedAfresh) << errors;
        const std::string older = archive(0) + "/" + changed;
        const std::string newer = archive(1) + "/" + changed;
        EXPECT_EQ(inodeOf(older) != inodeOf(newer), c.copiedAfresh);
        EXPECT_EQ(readFile(older), std::string(300000, 'x'));
        EXPECT_EQ(readFile(newer), c.copiedAfresh ? readFile(file) : readFile(older));
        // The other files are linked all the same, and both archives prove themselves.
        EXPECT_EQ(inodeOf(archive(0) + "/brief.txt"), inodeOf(archive(1) + "/brief.txt"));
        expectProven(archive(0));
        if (c.copiedAfresh) expectProven(archive(1));
        removeAll(host("ziel"));
        removeAll(host("daten"));
        removeAll(host("fehler.txt"));
    }
}

// "/H /P" after a run without "/P": nothing vouches for the older files' content, so
// every file is copied afresh; the run after that links them again.
TEST_P(ProofRun, NoPreviousChecksumFileMeansFreshCopies) {
    makeSource();
    ASSERT_EQ(runOn(0, {"/H"}).exitCode, 0);
    e2e::ProcessResult second = runOn(1, {"/H", "/P"});
    EXPECT_EQ(second.exitCode, 0) << second.out;
    EXPECT_NE(second.out.find("   ... davon 0 Dateien als feste Verknuepfung angelegt\n"),
              std::string::npos)
        << second.out;
    expectProven(archive(1));
    e2e::ProcessResult third = runOn(2, {"/H", "/P"});
    EXPECT_EQ(third.exitCode, 0) << third.out;
    EXPECT_EQ(third.out.find("davon 0 Dateien"), std::string::npos) << third.out;
    EXPECT_EQ(inodeOf(archive(1) + "/brief.txt"), inodeOf(archive(2) + "/brief.txt"));
    expectProven(archive(2));
}

VAULTIX_E2E_FLAVOURS(ProofRun);

}  // namespace
