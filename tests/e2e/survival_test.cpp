// Series of nights, one run a night on a clock set to that night: whatever a night cannot
// read or write, the newest good copy of every file stays in a whole archive folder, and
// the run says which copy it kept. A night that backed up nothing, or did not finish
// writing, never counts as a backup, and another job's archive folders in the same target
// are not rotated away.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/heldfile.h"
#include "e2e/promise.h"
#include "e2e/trace.h"

namespace fs = std::filesystem;

namespace {

const std::string kMark = "~vaultix~unfertig~.txt";

std::string night(int n) { return "2026-03-0" + std::to_string(n) + " 22:00:00"; }

// Noon of the first and of the second night's day in Europe/Berlin (CET): the kept copies'
// last-write times, which the lines show in local time.
constexpr time_t kNoonDay1 = 1772362800;
constexpr time_t kNoonDay2 = 1772449200;

void setWriteTime(const std::string& path, time_t when) {
    timespec t[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

std::string contentOf(const std::string& path) {
    return exists(path) ? readFile(path) : std::string("(missing)");
}

// What stands between `head` and `tail` in the first line of `text` that starts with the
// one and ends with the other; none when no line does.
std::optional<std::string> between(const std::string& text, const std::string& head,
                                   const std::string& tail) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() >= head.size() + tail.size() && line.rfind(head, 0) == 0 &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return line.substr(head.size(), line.size() - head.size() - tail.size());
    }
    return std::nullopt;
}


class Survival : public e2e::SourceTargetTest {
protected:
    std::vector<std::string> nightly;  // host path of the archive folder night n made

    // A fresh source, target and error file below `tag`, for one variant of a scenario.
    void startSeries(const std::string& tag) {
        src = host(tag + "/src");
        target = host(tag + "/target");
        errorFile = host(tag + "/err.txt");
        makeDirs(src);
        makeDirs(target);
        nightly.clear();
    }

    std::vector<std::string> args(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> a{programPath(src), programPath(target), option("/E=", errorFile),
                                   "/X"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    // Night n's run, its clock starting at 22:00 in a zone with daylight saving; `before`
    // stands in front of faketime (setpriv, strace). The error file holds only this night.
    e2e::ProcessResult runNight(int n, const std::vector<std::string>& arguments,
                                const std::vector<std::string>& before = {},
                                const std::vector<std::pair<std::string, std::string>>& env = {}) {
        std::remove(errorFile.c_str());
        const std::vector<std::string> known = archivesIn(target);
        e2e::RunExtras extras;
        extras.commandPrefix = before;
        for (const std::string& part : e2e::fakeTimePrefix(night(n)))
            extras.commandPrefix.push_back(part);
        extras.environment = {{"TZ", "Europe/Berlin"}};
        extras.environment.insert(extras.environment.end(), env.begin(), env.end());
        e2e::ProcessResult r = run(arguments, std::nullopt, extras);
        if (nightly.size() <= static_cast<size_t>(n)) nightly.resize(n + 1);
        nightly[n] = newArchive(target, known);
        return r;
    }

    std::string errorText() const {
        return exists(errorFile) ? e2e::readProgramText(errorFile) : std::string();
    }

    static bool isWhole(const std::string& folder) {
        return !folder.empty() && fs::is_directory(folder) && !exists(folder + "/" + kMark);
    }

    // Host paths of the whole archive folders, oldest first.
    std::vector<std::string> wholeArchives() const {
        std::vector<std::string> found;
        for (const std::string& name : archivesIn(target))
            if (isWhole(target + "/" + name)) found.push_back(target + "/" + name);
        return found;
    }

    std::string newestWhole() const {
        const std::vector<std::string> all = wholeArchives();
        return all.empty() ? std::string() : all.back();
    }

    bool anyWholeHolds(const std::string& rel, const std::string& content) const {
        for (const std::string& folder : wholeArchives())
            if (contentOf(folder + "/" + rel) == content) return true;
        return false;
    }

    // True when `name` is the archive folder one of the nights first..last made.
    bool madeOnNights(const std::string& name, int first, int last) const {
        for (int n = first; n <= last && n < static_cast<int>(nightly.size()); ++n)
            if (!nightly[n].empty() && fs::path(nightly[n]).filename() == name) return true;
        return false;
    }

    // The line from `head` to `tail` on the console and in the error file; returns what
    // stands between them on the console (empty when it is missing).
    std::string expectBothLines(const e2e::ProcessResult& r, const std::string& head,
                                const std::string& tail) const {
        const std::optional<std::string> onConsole = between(r.out, head, tail);
        EXPECT_TRUE(onConsole.has_value()) << "console lacks: " << head << "..." << tail << "\n" << r.out;
        const std::string errors = errorText();
        EXPECT_TRUE(between(errors, head, tail).has_value())
            << "error file lacks: " << head << "..." << tail << "\n" << errors;
        return onConsole.value_or("");
    }

    void expectBothLines(const e2e::ProcessResult& r, const std::string& line) const {
        EXPECT_TRUE(hasLine(r.out, line)) << "console lacks: " << line << "\n" << r.out;
        EXPECT_TRUE(hasLine(errorText(), line)) << "error file lacks: " << line << "\n"
                                                << errorText();
    }

    std::string unfinishedLine(const std::string& folder) const {
        return "Archivordner " + programPath(folder) +
               " ... FEHLER (nicht vollstaendig geschrieben, bleibt als unvollstaendig markiert)";
    }

    // The tree most scenarios back up: one file that changes every night, one that stays.
    void writeTree(int n) {
        writeFile(src + "/a.txt", "a of night " + std::to_string(n));
        writeFile(src + "/sub/c.txt", "c");
    }
    static bool holdsTree(const std::string& folder, int n) {
        return contentOf(folder + "/a.txt") == "a of night " + std::to_string(n) &&
               contentOf(folder + "/sub/c.txt") == "c";
    }
};

// A file the nights cannot read any more (permissions) keeps its last good copy in every
// new archive folder, as a copy or with /H as a link, and each run names the copy it kept.
// Without that the copy lasts only as long as the rotation spares the night it was made.
TEST_P(Survival, UnreadableFileKeepsItsLastGoodCopy) {
    if (isWine() && geteuid() == 0)
        GTEST_SKIP() << "under Wine the files are opened by the wine server, which keeps "
                        "root's rights: the held-file scenario covers the Windows build";
    struct Variant {
        const char* tag;
        std::vector<std::string> options;
        bool links;
    };
    const Variant variants[] = {
        {"z2", {"/Z=2"}, false}, {"z2h", {"/Z=2", "/H"}, true}, {"z3", {"/Z=3"}, false}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.tag);
        startSeries(v.tag);
        const std::string b = src + "/b.txt";
        for (int n = 1; n <= 5; ++n) {
            SCOPED_TRACE("night " + std::to_string(n));
            writeFile(src + "/a.txt", "a of night " + std::to_string(n));
            chmod(b.c_str(), 0644);
            writeFile(b, "v" + std::to_string(n));  // new content the run cannot see from night 3
            if (n == 2) setWriteTime(b, kNoonDay2);
            if (n >= 3) chmod(b.c_str(), 0);
            const e2e::ProcessResult r = runNight(n, args(v.options), withoutRootOverride());
            if (n < 3) {
                ASSERT_EQ(r.exitCode, 0) << r.out;
                continue;
            }
            EXPECT_EQ(r.exitCode, 2) << r.out;
            // Every other file is there as it is now; b.txt is named with the copy kept.
            expectPromise(r, {sourceCopy(src, nightly[n])}, errorFile);
            const std::string from = expectBothLines(
                r,
                programPath(b) +
                    " ... FEHLER (nicht kopiert: Zugriff verweigert; Stand vom 02.03.2026 12:00:00 aus ",
                " beibehalten)");
            if (!from.empty()) {
                EXPECT_TRUE(madeOnNights(from, 2, n - 1)) << from;
            }
            EXPECT_EQ(verify::readSummary(r.out).notCopied, 1) << r.out;
            EXPECT_TRUE(anyWholeHolds("b.txt", "v2"))
                << "no whole archive folder holds b.txt's last good copy any more";
            const std::string newest = newestWhole();
            EXPECT_EQ(newest, nightly[n]) << "this night's folder is the newest whole one";
            EXPECT_EQ(contentOf(newest + "/a.txt"), "a of night " + std::to_string(n));
            EXPECT_EQ(contentOf(newest + "/b.txt"), "v2") << "in the newest whole folder";
            const std::vector<std::string> whole = wholeArchives();
            if (v.links && whole.size() >= 2 && exists(newest + "/b.txt")) {
                const std::string previous = whole[whole.size() - 2] + "/b.txt";
                std::error_code ec;
                EXPECT_TRUE(fs::equivalent(newest + "/b.txt", previous, ec))
                    << "with /H the kept copy is a link to the previous folder's";
            }
        }
        chmod(b.c_str(), 0644);
    }
}

// A folder that cannot be listed carries the previous folder's subtree, and the run says
// how many files it kept from which folder.
TEST_P(Survival, UnlistableFolderKeepsItsLastGoodSubtree) {
    if (isWine() && geteuid() == 0)
        GTEST_SKIP() << "under Wine the folders are listed by the wine server, which keeps "
                        "root's rights";
    struct Variant {
        const char* tag;
        std::vector<std::string> options;
    };
    const Variant variants[] = {{"z2", {"/Z=2"}}, {"z2h", {"/Z=2", "/H"}}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.tag);
        startSeries(v.tag);
        const std::string closed = src + "/closed";
        for (int n = 1; n <= 5; ++n) {
            SCOPED_TRACE("night " + std::to_string(n));
            const std::string tag = std::to_string(n);
            writeFile(src + "/a.txt", "a of night " + tag);
            chmod(closed.c_str(), 0755);
            writeFile(closed + "/x.txt", "x of night " + tag);
            writeFile(closed + "/inner/y.txt", "y of night " + tag);
            if (n >= 3) chmod(closed.c_str(), 0);
            const e2e::ProcessResult r = runNight(n, args(v.options), withoutRootOverride());
            if (n < 3) {
                ASSERT_EQ(r.exitCode, 0) << r.out;
                continue;
            }
            EXPECT_EQ(r.exitCode, 2) << r.out;
            expectPromise(r, {sourceCopy(src, nightly[n])}, errorFile);
            const std::string from = expectBothLines(
                r,
                programPath(closed) +
                    " ... FEHLER (Verzeichnis nicht lesbar: Zugriff verweigert; 2 Dateien vom "
                    "Stand aus ",
                " beibehalten)");
            if (!from.empty()) {
                EXPECT_TRUE(madeOnNights(from, 2, n - 1)) << from;
            }
            const std::string newest = newestWhole();
            EXPECT_EQ(newest, nightly[n]) << "this night's folder is the newest whole one";
            EXPECT_EQ(contentOf(newest + "/a.txt"), "a of night " + tag);
            EXPECT_EQ(contentOf(newest + "/closed/x.txt"), "x of night 2");
            EXPECT_EQ(contentOf(newest + "/closed/inner/y.txt"), "y of night 2");
        }
        chmod(closed.c_str(), 0755);
    }
}

// Windows build: a file another process holds open without sharing from the second night
// on keeps the first night's copy.
TEST_P(Survival, FileHeldByAnotherProcessKeepsItsLastGoodCopy) {
    if (!isWine()) GTEST_SKIP() << "holding a file without sharing is a Windows matter";
    startSeries("held");
    const std::string b = src + "/b.txt";
    writeFile(src + "/a.txt", "a of night 1");
    writeFile(b, "v1");
    setWriteTime(b, kNoonDay1);
    const e2e::ProcessResult first = runNight(1, args({"/Z=2"}));
    ASSERT_EQ(first.exitCode, 0) << first.out;
    writeFile(b, "v2");
    e2e::HeldFile held(programPath(b));
    if (!held.problem().empty()) GTEST_SKIP() << held.problem();
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE("night " + std::to_string(n));
        writeFile(src + "/a.txt", "a of night " + std::to_string(n));
        const e2e::ProcessResult r = runNight(n, args({"/Z=2"}));
        EXPECT_EQ(r.exitCode, 2) << r.out;
        expectPromise(r, {sourceCopy(src, nightly[n])}, errorFile);
        const std::string from = expectBothLines(
            r,
            programPath(b) +
                " ... FEHLER (nicht kopiert: von einem anderen Prozess verwendet; Stand vom "
                "01.03.2026 12:00:00 aus ",
            " beibehalten)");
        if (!from.empty()) {
            EXPECT_TRUE(madeOnNights(from, 1, n - 1)) << from;
        }
        EXPECT_TRUE(anyWholeHolds("b.txt", "v1"))
            << "no whole archive folder holds b.txt's last good copy any more";
        const std::string newest = newestWhole();
        EXPECT_EQ(newest, nightly[n]) << "this night's folder is the newest whole one";
        EXPECT_EQ(contentOf(newest + "/a.txt"), "a of night " + std::to_string(n));
        EXPECT_EQ(contentOf(newest + "/b.txt"), "v1") << "in the newest whole folder";
    }
    held.release();
}

// A night whose writes into the target fail (injected: every content copy of the third
// night) leaves its folder unfinished: it never counts, the next night removes it first,
// and the whole folders before and after it hold every file.
TEST_P(Survival, NightWhoseWritesFailStaysUnfinished) {
    if (isWine()) GTEST_SKIP() << "faults are injected into the native program";
    if (!e2e::haveStrace()) GTEST_SKIP() << "strace is not installed";
    struct Variant {
        const char* tag;
        std::vector<std::string> options;
        const char* error;
    };
    // A write error with the default limit, a full disk with the limit 2.
    const Variant variants[] = {{"z3", {}, "EIO"}, {"z2", {"/Z=2"}, "ENOSPC"}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.tag);
        startSeries(v.tag);
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE("night " + std::to_string(n));
            writeTree(n);
            std::vector<std::string> strace;
            std::vector<std::pair<std::string, std::string>> env;
            if (n == 3) {
                strace = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=copy_file_range",
                          "-e", std::string("inject=copy_file_range:error=") + v.error};
                // The sanitizers' leak check cannot work in a traced process.
                const char* asan = std::getenv("ASAN_OPTIONS");
                env = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
            }
            const e2e::ProcessResult r = runNight(n, args(v.options), strace, env);
            if (n < 3) {
                ASSERT_EQ(r.exitCode, 0) << r.out;
                continue;
            }
            if (n == 3) {
                EXPECT_EQ(r.exitCode, 2) << r.out;
                ASSERT_FALSE(nightly[3].empty()) << r.out;
                EXPECT_TRUE(exists(nightly[3] + "/" + kMark)) << "night 3 passes for whole";
                expectBothLines(r, unfinishedLine(nightly[3]));
                EXPECT_TRUE(isWhole(nightly[2]) && holdsTree(nightly[2], 2))
                    << "night 2's backup did not survive night 3";
                continue;
            }
            EXPECT_EQ(r.exitCode, 0) << r.out;
            const std::string shown = "Archivordner " + programPath(nightly[3]);
            EXPECT_TRUE(hasLine(r.out, shown + " ... unvollstaendig (Datensicherung wurde nicht "
                                               "beendet)"))
                << r.out;
            EXPECT_TRUE(hasLine(r.out, shown + " geloescht")) << r.out;
            EXPECT_FALSE(exists(nightly[3])) << "night 3's unfinished folder is still there";
            EXPECT_TRUE(isWhole(nightly[2]) && holdsTree(nightly[2], 2))
                << "night 2's backup is lost\n" << r.out;
            EXPECT_TRUE(isWhole(nightly[4]) && holdsTree(nightly[4], 4)) << r.out;
        }
    }
}

// A target that runs full: the night that does not fit stays unfinished, and the last
// night that fitted stays whole, also with the limit 1, where it is the only backup.
TEST_P(Survival, TargetThatRunsFullKeepsTheLastWholeBackup) {
    struct Variant {
        const char* tag;
        std::vector<std::string> options;
    };
    const Variant variants[] = {{"z3", {}}, {"z1", {"/Z=1"}}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.tag);
        startSeries(v.tag);
        const std::string mountPoint = host(std::string(v.tag) + "/small");
        const e2e::SmallDisk disk(mountPoint, "4m");
        if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
        target = mountPoint + "/t";
        makeDirs(target);

        const std::string mid(1024 * 1024, 'm');
        writeFile(src + "/a.txt", "a of night 1");
        writeFile(src + "/sub/mid.bin", mid);
        const e2e::ProcessResult first = runNight(1, args(v.options));
        ASSERT_EQ(first.exitCode, 0) << first.out;

        writeFile(src + "/big.bin", std::string(3 * 1024 * 1024, 'b'));  // does not fit
        const e2e::ProcessResult second = runNight(2, args(v.options));
        EXPECT_EQ(second.exitCode, 2) << second.out;
        ASSERT_FALSE(nightly[2].empty()) << second.out;
        EXPECT_TRUE(exists(nightly[2] + "/" + kMark)) << "night 2 passes for whole";
        expectBothLines(second, unfinishedLine(nightly[2]));
        EXPECT_TRUE(isWhole(nightly[1])) << "night 1's backup is lost\n" << second.out;
        EXPECT_EQ(contentOf(nightly[1] + "/a.txt"), "a of night 1");
        EXPECT_TRUE(contentOf(nightly[1] + "/sub/mid.bin") == mid) << "sub/mid.bin";
    }
}

// A night whose source folder is there but empty backs up nothing: its folder stays
// unfinished and never counts, so the two nights with files around it stay whole.
TEST_P(Survival, EmptySourceNightNeverCounts) {
    startSeries("empty");
    const std::string away = host("empty/away");
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("night " + std::to_string(n));
        if (n == 3) {
            fs::rename(src, away);
            makeDirs(src);
        } else if (n == 4) {
            fs::remove(src);
            fs::rename(away, src);
        }
        if (n != 3) writeTree(n);
        const e2e::ProcessResult r = runNight(n, args({"/Z=2"}));
        if (n < 3) {
            ASSERT_EQ(r.exitCode, 0) << r.out;
        } else if (n == 3) {
            EXPECT_EQ(r.exitCode, 2) << r.out;
            ASSERT_FALSE(nightly[3].empty()) << r.out;
            expectBothLines(r, "Archivordner " + programPath(nightly[3]) +
                                   " ... FEHLER (alle Quellpfade sind leer, zaehlt nicht als "
                                   "Sicherung)");
            EXPECT_TRUE(exists(nightly[3] + "/" + kMark)) << "the empty night passes for whole";
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(wholeArchives(), (std::vector<std::string>{nightly[2], nightly[4]})) << r.out;
            EXPECT_TRUE(holdsTree(nightly[2], 2)) << "night 2's backup is lost";
            EXPECT_TRUE(holdsTree(nightly[4], 4));
        }
    }
}

// Two jobs into one target: the rotation of one job leaves the other job's archive
// folders alone, and says so; that is no failure.
TEST_P(Survival, AnotherJobsArchiveFolderStays) {
    startSeries("jobs");
    const std::string daten = host("jobs/daten"), mail = host("jobs/mail");
    writeFile(daten + "/d.txt", "daten");
    writeFile(daten + "/sub/e.txt", "more daten");
    const auto job = [&](const std::string& source) {
        return std::vector<std::string>{programPath(source), programPath(target), "/X"};
    };
    const e2e::ProcessResult first = runNight(1, job(daten));
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::string stays = "Archivordner " + programPath(nightly[1]) + " ... bleibt (enthaelt " +
                              programPath(daten) + ", das dieser Lauf nicht sichert)";
    for (int n = 2; n <= 4; ++n) {
        SCOPED_TRACE("night " + std::to_string(n));
        writeFile(mail + "/m.txt", "mail of night " + std::to_string(n));
        const e2e::ProcessResult r = runNight(n, job(mail));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        if (n >= 3) {
            EXPECT_TRUE(hasLine(r.out, stays)) << r.out;
        }
    }
    EXPECT_TRUE(isWhole(nightly[1])) << "the daten job's only backup is gone";
    EXPECT_EQ(contentOf(nightly[1] + "/d.txt"), "daten");
    EXPECT_EQ(contentOf(nightly[1] + "/sub/e.txt"), "more daten");
}

VAULTIX_E2E_FLAVOURS(Survival);

}  // namespace
