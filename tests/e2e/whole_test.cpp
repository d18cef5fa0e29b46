// An archive name means a whole backup: runs stopped at chosen moments (the test hook
// VAULTIX_TEST_HALT ends the process there as a crash would), one after the other, never
// leave an unmarked archive folder that is not complete, and never cost the last whole
// backup; folders that only look like archive folders, or are dated in the future, are
// left alone; a folder holding a source or the error file is never removed.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/backup_run.h"

namespace {

using backup::archiveName;

const std::string kMark = "~vaultix~unfertig~.txt";

class WholeArchives : public backup::BackupRun {
protected:
    std::set<std::string> folders(const std::string& rel) const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(host(rel), ec))
            if (e.is_directory()) names.insert(e.path().filename().string());
        return names;
    }

    e2e::ProcessResult runHalted(const std::string& local, const std::vector<std::string>& args,
                                 const std::string& point) {
        e2e::RunExtras extras;
        extras.workingFolder = work.path();
        extras.commandPrefix = {"faketime", "-f", local};
        extras.environment = {{"TZ", "Europe/Berlin"},
                              {"FAKETIME_SKIP_CMDS", "wineserver64,wineserver"},
                              {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                              {"VAULTIX_TEST_HALT", point}};
        return run(args, std::nullopt, extras);
    }

    // Every folder of the runs' names under `rel` without the unfinished mark holds the
    // whole source tree.
    void expectEveryUnmarkedArchiveWhole(const std::string& rel) const {
        for (const std::string& name : folders(rel)) {
            if (name.rfind("ARCHIV_2007", 0) != 0) continue;
            if (exists(host(rel + "/" + name + "/" + kMark))) continue;
            EXPECT_TRUE(holdsTree(rel + "/" + name, "daten")) << name << " passes for whole";
        }
    }

    static bool hasLine(const std::string& text, const std::string& line) {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }
};

std::string day(int d) { return "2007-06-" + std::to_string(d) + " 14:05:33"; }

// A target on a drive whose volume refuses its flush (under Wine every drive letter but
// Z:): each file is flushed instead, so three runs keep three whole backups and end with
// exit code 0.
TEST_P(WholeArchives, VolumeThatRefusesItsFlushStillKeepsWholeBackups) {
    if (!isWine()) GTEST_SKIP() << "a drive of Wine's own";
    namespace fs = std::filesystem;
    const char* prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    const fs::path driveC =
        fs::path(prefix && *prefix ? prefix : std::string(home ? home : "") + "/.wine") /
        "drive_c";
    if (!fs::is_directory(driveC)) GTEST_SKIP() << "no drive C: at " << driveC;
    const std::string folderName = "vaultix-e2e-" + std::to_string(getpid()) + "-" +
                                   fs::path(work.path()).filename().string();
    const fs::path hostTarget = driveC / folderName;
    struct Cleanup {
        fs::path path;
        ~Cleanup() { removeAll(path.string()); }
    } cleanup{hostTarget};
    makeDirs(hostTarget.string());
    const std::string target = "C:\\" + folderName;
    makeTree("daten");
    for (int d : {25, 26, 27}) {
        e2e::ProcessResult r = runAt(day(d), {at("daten"), target, "/X"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    std::set<std::string> whole;
    for (const auto& e : fs::directory_iterator(hostTarget)) {
        const std::string name = e.path().filename().string();
        if (!e.is_directory()) continue;
        EXPECT_FALSE(exists((e.path() / kMark).string())) << name << " is unfinished";
        EXPECT_TRUE(exists((e.path() / "a.txt").string()) &&
                    readFile((e.path() / "sub" / "b.txt").string()) == "B of daten")
            << name;
        whole.insert(name);
    }
    EXPECT_EQ(whole, (std::set<std::string>{archiveName(day(25), true), archiveName(day(26), false),
                                            archiveName(day(27), false)}));
}

// Runs stopped at every moment of making and removing a folder, one after the other,
// with "/Z=2": the one whole backup survives them all, and the next run that ends keeps
// it, links to it, and removes what the stopped ones left.
TEST_P(WholeArchives, StoppedRunsInARowNeverCostTheLastWholeBackup) {
    makeTree("daten");
    const std::vector<std::string> args = {at("daten"), at("ziel"), "/Z=2", "/H", "/X"};
    ASSERT_EQ(runAt(day(25), args).exitCode, 0);
    const std::string whole = archiveName(day(25), true);
    struct Stop {
        int day;
        const char* point;
    };
    // Made but not marked; marked but not named; named but nothing copied; an unfinished
    // one renamed out for its removal but nothing removed; named again.
    const Stop stops[] = {{26, "neu-angelegt"}, {27, "neu-markiert"}, {28, "neu-benannt"},
                          {29, "weg-umbenannt"}, {30, "neu-benannt"}};
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.point);
        e2e::ProcessResult r = runHalted(day(s.day), args, s.point);
        EXPECT_NE(r.exitCode, 0) << r.out;
        EXPECT_TRUE(folders("ziel").count(whole));
        EXPECT_TRUE(holdsTree("ziel/" + whole, "daten"));
        expectEveryUnmarkedArchiveWhole("ziel");
    }
    EXPECT_TRUE(exists(host("ziel/" + archiveName(day(30), false) + "/" + kMark)));

    e2e::ProcessResult r = runAt("2007-07-01 14:05:33", args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out, "Archivordner " + in(at("ziel"), archiveName(day(30), false)) +
                                   " ... unvollstaendig (Datensicherung wurde nicht beendet)"))
        << r.out;
    EXPECT_TRUE(hasLine(r.out, "Archivordner " + in(at("ziel"), archiveName(day(30), false)) +
                                   " geloescht"))
        << r.out;
    const std::string last = archiveName("2007-07-01 14:05:33", false);
    EXPECT_EQ(folders("ziel"), (std::set<std::string>{whole, last}));
    EXPECT_TRUE(holdsTree("ziel/" + last, "daten"));
    EXPECT_FALSE(exists(host("ziel/" + last + "/" + kMark)));
    if (!isWine()) {
        EXPECT_TRUE(std::filesystem::equivalent(host("ziel/" + last + "/a.txt"),
                                                host("ziel/" + whole + "/a.txt")))
            << "linked to the whole backup";
    }
}

// "/Z=1": the one whole backup goes only once the new one is whole.
TEST_P(WholeArchives, LimitOneKeepsTheLastBackupUntilTheNewOneIsWhole) {
    makeTree("daten");
    const std::vector<std::string> args = {at("daten"), at("ziel"), "/Z=1", "/X"};
    ASSERT_EQ(runAt(day(25), args).exitCode, 0);
    runHalted(day(26), args, "neu-benannt");
    EXPECT_TRUE(holdsTree("ziel/" + archiveName(day(25), true), "daten"));
    expectEveryUnmarkedArchiveWhole("ziel");
    e2e::ProcessResult r = runAt(day(27), args);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(folders("ziel"), (std::set<std::string>{archiveName(day(27), true)}));
    EXPECT_TRUE(holdsTree("ziel/" + archiveName(day(27), true), "daten"));
}

// An ordinary user's removal of an archive folder its owner made read-only (POSIX): it
// leaves the archive names before anything in it goes, so a removal stopped there leaves
// nothing that passes for a backup, and the next run removes the rest.
TEST_P(WholeArchives, ReadOnlyArchiveFolderLeavesTheArchiveNamesBeforeItsRemoval) {
    if (isWine()) GTEST_SKIP() << "POSIX permissions";
    makeTree("daten");
    const std::string old = "ARCHIV_20070101_120000";
    makeTree("ziel/" + old);
    std::filesystem::permissions(host("ziel/" + old + "/sub"), std::filesystem::perms(0555));
    std::filesystem::permissions(host("ziel/" + old), std::filesystem::perms(0555));
    std::vector<std::string> args = {at("daten"), at("ziel"), "/Z=1", "/X"};
    auto asUser = [&](const std::string& local, const std::string& point) {
        e2e::RunExtras extras;
        extras.workingFolder = work.path();
        // Without root's override of permissions, as an ordinary user meets them.
        if (geteuid() == 0)
            extras.commandPrefix = {"setpriv",
                                    "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"};
        for (const char* part : {"faketime", "-f"}) extras.commandPrefix.push_back(part);
        extras.commandPrefix.push_back(local);
        extras.environment = {{"TZ", "Europe/Berlin"}, {"VAULTIX_TEST_HALT", point}};
        return run(args, std::nullopt, extras);
    };
    // With "/Z=1" the old folder goes at the end, once the new one is whole.
    asUser(day(25), "weg-umbenannt");
    EXPECT_FALSE(folders("ziel").count(old));
    EXPECT_TRUE(folders("ziel").count("~vaultix~weg~" + old));
    expectEveryUnmarkedArchiveWhole("ziel");
    e2e::ProcessResult r = asUser(day(26), "");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(hasLine(r.out, "Ordner " + in(at("ziel"), "~vaultix~weg~" + old) +
                                   " geloescht (Rest einer abgebrochenen Datensicherung)"))
        << r.out;
    EXPECT_EQ(folders("ziel"), (std::set<std::string>{archiveName(day(26), true)}));
}

// A copy into SICHER stopped as it begins is marked, its original stays, and the next
// run completes it before the original goes, also without "/S".
TEST_P(WholeArchives, StoppedPermanentCopyIsMarkedAndCompletedLater) {
    makeTree("daten");
    const std::vector<std::string> args = {at("daten"), at("ziel"), "/Z=2", "/S", "/X"};
    ASSERT_EQ(runAt(day(25), args).exitCode, 0);
    ASSERT_EQ(runAt(day(26), args).exitCode, 0);
    const std::string marked = archiveName(day(25), true);
    runHalted(day(27), args, "neu-benannt");  // the first folder made is the one in SICHER
    EXPECT_TRUE(exists(host("ziel/SICHER/" + marked + "/" + kMark)));
    EXPECT_TRUE(holdsTree("ziel/" + marked, "daten"));
    expectEveryUnmarkedArchiveWhole("ziel/SICHER");

    e2e::ProcessResult r = runAt(day(28), {at("daten"), at("ziel"), "/Z=2", "/X"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(holdsTree("ziel/SICHER/" + marked, "daten"));
    EXPECT_FALSE(exists(host("ziel/SICHER/" + marked + "/" + kMark)));
    EXPECT_FALSE(folders("ziel").count(marked));
}

// A user's folders that begin like archive folders, and archive folders dated in the
// future, survive every rotation; the future one is named on every run and is neither
// the folder "/H" links to nor the previous backup of the classic scheme.
TEST_P(WholeArchives, UserFoldersAndFutureDatesSurviveRotations) {
    makeTree("daten");
    writeFile(host("ziel/Archiv_Steuer_2019/x.txt"), "x");
    writeFile(host("ziel/ARCHIV_Fotos_Urlaub/y.txt"), "y");
    const std::string future = "ARCHIV_99991231_235959_S";
    writeFile(host("ziel/" + future + "/a.txt"), "A of daten");
    writeFile(host("ziel/" + future + "/sub/b.txt"), "B of daten");
    const std::string line = "Archivordner " + in(at("ziel"), future) +
                             " ... FEHLER (Datum liegt in der Zukunft, wird nicht beruecksichtigt)";
    std::vector<std::string> runs;
    for (int d : {21, 22, 23, 24}) runs.push_back("2007-06-" + std::to_string(d) + " 23:00:00");
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i]);
        e2e::ProcessResult r = runAt(runs[i], {at("daten"), at("ziel"), "/Z=2", "/H", "/X"});
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_TRUE(hasLine(r.out, line)) << r.out;
        if (i > 0 && !isWine()) {
            EXPECT_TRUE(std::filesystem::equivalent(
                host("ziel/" + archiveName(runs[i], i % 2 == 0) + "/a.txt"),
                host("ziel/" + archiveName(runs[i - 1], i % 2 == 1) + "/a.txt")));
        }
    }
    // Monday after Sunday's backup: Sunday's goes to WOCHEN, nothing else anywhere.
    e2e::ProcessResult r = runAt("2007-06-25 23:00:00", {at("daten"), at("ziel"), "/K", "/X"});
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_EQ(folders("ziel/WOCHEN"), (std::set<std::string>{archiveName(runs[3], false)}));
    EXPECT_FALSE(exists(host("ziel/JAHRE")));
    EXPECT_FALSE(exists(host("ziel/MONATE")));
    EXPECT_EQ(readFile(host("ziel/Archiv_Steuer_2019/x.txt")), "x");
    EXPECT_EQ(readFile(host("ziel/ARCHIV_Fotos_Urlaub/y.txt")), "y");
    EXPECT_TRUE(holdsTree("ziel/" + future, "daten"));
    EXPECT_EQ(folders("ziel"),
              (std::set<std::string>{"Archiv_Steuer_2019", "ARCHIV_Fotos_Urlaub", future, "WOCHEN",
                                     archiveName(runs[2], true), archiveName(runs[3], false),
                                     archiveName("2007-06-25 23:00:00", false)}));
}

// A source, or the error file, inside an archive folder the rotation would remove: the
// run says so, and removes nothing at all in its place.
TEST_P(WholeArchives, FolderHoldingASourceOrTheErrorFileIsNeverRemoved) {
    struct Case {
        const char* name;
        bool sourceInside;
        bool errorFileInside;
        bool throughLink;  // the source named through a link (POSIX)
    };
    const Case cases[] = {{"source", true, false, false},
                          {"error file", false, true, false},
                          {"source through a link", true, false, true}};
    for (const Case& c : cases) {
        if (c.throughLink && isWine()) continue;
        SCOPED_TRACE(c.name);
        TempDir local;
        auto p = [&](const std::string& rel) { return local / rel; };
        const std::string oldest = "ARCHIV_20070101_120000";
        writeFile(p("ziel/" + oldest + "/daten/a.txt"), "A");
        writeFile(p("ziel/ARCHIV_20070102_120000/a.txt"), "A");
        writeFile(p("andere/a.txt"), "A");
        std::string source = c.sourceInside ? p("ziel/" + oldest + "/daten") : p("andere");
        if (c.throughLink) {
            std::filesystem::create_directory_symlink(source, p("verweis"));
            source = p("verweis");
        }
        const std::string errorFile =
            c.errorFileInside ? p("ziel/" + oldest + "/fehler.txt") : p("fehler.txt");
        e2e::ProcessResult r = runAt(day(25), {programPath(source), programPath(p("ziel")), "/Z=1",
                                               option("/E=", errorFile), "/X"});
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_TRUE(hasLine(r.out, "Ordner " + programPath(p("ziel")) + programSeparator() +
                                       oldest +
                                       " ... FEHLER (enthaelt einen Quellpfad oder die "
                                       "Fehlerdatei, es wird nichts geloescht)"))
            << r.out;
        EXPECT_EQ(readFile(p("ziel/" + oldest + "/daten/a.txt")), "A");
        EXPECT_EQ(readFile(p("ziel/ARCHIV_20070102_120000/a.txt")), "A") << "nothing in its place";
        EXPECT_EQ(readFile(p("ziel/" + archiveName(day(25), true) + "/a.txt")), "A");
    }
}

VAULTIX_E2E_FLAVOURS(WholeArchives);

}  // namespace
