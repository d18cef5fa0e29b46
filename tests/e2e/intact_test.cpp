// A copy is whole, or the run says it is not: listings that fail part-way, entries that
// cannot be described, times, modes, owners and extras that cannot be set, a file that
// changes while it is read, a source that is the previous archive's file itself, the
// program's work-file names in a source, folder times, and the data on the disk before
// the unfinished mark goes. Faults are injected into the native program with strace.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/inflight.h"
#include "e2e/promise.h"
#include "e2e/trace.h"

namespace fs = std::filesystem;

namespace {


void setTimeNs(const std::string& path, int64_t seconds, long ns = 0) {
    struct timespec ts[2] = {{static_cast<time_t>(seconds), ns}, {static_cast<time_t>(seconds), ns}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class Intact : public e2e::SourceTargetTest {
protected:
    void SetUp() override {
        SourceTargetTest::SetUp();
        if (IsSkipped()) return;
        makeDirs(src);
    }

    // Why a test of injected faults cannot run here; nullptr when it can.
    const char* noInjection() const {
        if (isWine()) return "faults are injected into the native program";
        if (!e2e::haveStrace()) return "strace is not installed";
        return nullptr;
    }

    std::vector<std::string> args(const std::string& targetHost,
                                  const std::vector<std::string>& more = {}) const {
        std::vector<std::string> a{programPath(src), programPath(targetHost),
                                   option("/E=", errorFile), "/X"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    // One run under strace with the given filter options.
    e2e::ProcessResult runTraced(const std::vector<std::string>& straceOptions,
                                 const std::string& targetHost,
                                 const std::vector<std::string>& more = {},
                                 const std::string& traceFile = "/dev/null") {
        return run(args(targetHost, more), std::nullopt, e2e::tracedRun(straceOptions, traceFile));
    }

    // A run into targetHost whose call number `call` of `syscall` fails with `error`.
    e2e::ProcessResult runFailingCall(const std::string& syscall, int call, const char* error,
                                      const std::string& targetHost) {
        return runTraced({"-e", "trace=" + syscall, "-e",
                          "inject=" + syscall + ":error=" + error + ":when=" + std::to_string(call)},
                         targetHost);
    }

    std::string errorText() const {
        return fs::exists(errorFile) ? e2e::readProgramText(errorFile) : std::string();
    }

    // The line on the console and in the error file.
    void expectBothLines(const e2e::ProcessResult& r, const std::string& line) {
        EXPECT_TRUE(hasLine(r.out, line)) << "console lacks: " << line << "\n" << r.out;
        EXPECT_TRUE(hasLine(errorText(), line)) << "error file lacks: " << line << "\n"
                                                << errorText();
    }
};

// In a trace of one kind of call: the number of the call that is the `nth` one in a row
// holding `mark`, in the last such row; 0 when there is none.
int lastCallOn(const std::string& trace, const std::string& call, const std::string& mark,
               int nth) {
    std::ifstream in(trace);
    std::string line;
    int n = 0, found = 0, run = 0;
    while (std::getline(in, line)) {
        if (line.find(call) == std::string::npos) continue;
        ++n;
        if (line.find(mark) == std::string::npos) {
            run = 0;
            continue;
        }
        if (++run == nth) found = n;
    }
    return found;
}

// A folder of this many files needs more than one listing call.
constexpr int kManyFiles = 3000;

void makeManyFiles(const std::string& folder) {
    makeDirs(folder);
    for (int i = 0; i < kManyFiles; ++i) writeFile(folder + "/f" + std::to_string(i), "x");
}

// A listing that fails part-way is named as a failure, never taken for the folder's end;
// the files listed before it are still copied. The failing call is the big folder's
// second, found by a first traced run that shows each call's folder.
TEST_P(Intact, ListingThatFailsPartWayIsAFailure) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    makeManyFiles(src + "/big");
    writeFile(src + "/top.txt", "top");
    const std::string trace = host("trace.txt");
    auto first = runTraced({"-y", "-e", "trace=getdents64"}, host("t1"), {}, trace);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const int call = lastCallOn(trace, "getdents64(", src + "/big>", 2);
    ASSERT_GT(call, 0) << "the big folder was not listed in several calls";

    auto r = runFailingCall("getdents64", call, "EIO", target);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    expectBothLines(r, src + "/big ... FEHLER (Verzeichnis konnte nicht vollstaendig gelesen werden)");
    verify::Summary s = verify::readSummary(r.out);
    EXPECT_GE(s.notCopied, 1);
    EXPECT_EQ(s.copied + s.notCopied, s.files) << r.out;
}

// A folder whose listing fails at its start (a read error) is named as a failure, never
// taken for an empty one, although a second look would list it. The failing call opens
// the folder for its listing, found by a first traced run.
TEST_P(Intact, ListingThatFailsAtItsStartIsAFailure) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    writeFile(src + "/top.txt", "top");
    writeFile(src + "/sub/a.txt", "a");
    const std::string trace = host("trace.txt");
    auto first = runTraced({"-y", "-e", "trace=openat"}, host("t1"), {}, trace);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    // The folder is entered from its parent, then opened once more for its listing.
    const int call = lastCallOn(trace, "openat(", src + "/sub>, \".\"", 1);
    ASSERT_GT(call, 0) << "the folder was not opened for its listing";

    auto r = runFailingCall("openat", call, "EIO", target);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    // The target has no earlier backup of it to keep.
    expectBothLines(r, src + "/sub ... FEHLER (nicht kopiert, keine fruehere Sicherung)");
    verify::Summary s = verify::readSummary(r.out);
    EXPECT_EQ(s.notCopied, 1) << r.out;
    EXPECT_EQ(s.copied + s.notCopied, s.files) << r.out;
    EXPECT_EQ(readFile(newArchive(target) + "/top.txt"), "top");
}

// An entry that cannot be described (for any other reason than having vanished) is named;
// the others are copied. The failing description is the one of the entry's name by the
// copy's listing (and the older call the program then tries), found by a first traced run.
TEST_P(Intact, EntryThatCannotBeDescribedIsNamed) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    writeFile(src + "/a.txt", "a");
    writeFile(src + "/victim.txt", "v");
    writeFile(src + "/z.txt", "z");
    const std::string trace = host("trace.txt");
    auto first = runTraced({"-e", "trace=statx,newfstatat"}, host("t1"), {}, trace);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    // The copy's listing is the last to describe it by its name alone.
    const e2e::DescriptionCalls calls = e2e::lastDescriptionOf(trace, "victim.txt");
    ASSERT_GT(calls.statx, 0) << "the listing never described victim.txt by its name";

    auto r = runTraced(calls.failing(), host("t2"));
    EXPECT_EQ(r.exitCode, 2) << r.out;
    expectBothLines(r, src + "/victim.txt ... FEHLER (Eintrag kann nicht gelesen werden)");
    const std::string archive = newArchive(host("t2"));
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(readFile(archive + "/a.txt"), "a");
    EXPECT_EQ(readFile(archive + "/z.txt"), "z");
}

// Each piece of a file's description that cannot be set: a failure line, exit code 2,
// and a copy that no later comparison takes for complete (its last-write time is not the
// source's). A copy whose description is set keeps the source's time exactly.
TEST_P(Intact, MetadataThatCannotBeSetIsAFailure) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    struct Case {
        const char* name;
        const char* call;
        const char* when;  // which calls fail; empty: every one
        bool needsRoot;
        bool needsUserXattr;
    } cases[] = {
        {"mode", "fchmod", "", false, false},
        {"times", "utimensat", "", false, false},
        {"extended attributes", "fsetxattr", "", false, true},
        {"owner", "fchown", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        removeAll(src);
        writeFile(src + "/f.txt", "content");
        // With a sticky bit: a new copy is made without it and gets it by fchmod (with a
        // plain mode it may be made with its final mode and need none).
        chmod((src + "/f.txt").c_str(), 01640);
        if (c.needsRoot) {
            ASSERT_EQ(chown((src + "/f.txt").c_str(), 1234, 1234), 0);
        }
        if (c.needsUserXattr &&
            setxattr((src + "/f.txt").c_str(), "user.note", "n", 1, 0) != 0) {
            continue;  // this file system takes no user attributes
        }
        setTimeNs(src + "/f.txt", 1500000000, 123456789);
        const std::string t = host(std::string("t-") + c.name);
        auto r = runTraced({"-e", std::string("trace=") + c.call, "-e",
                            std::string("inject=") + c.call + ":error=EIO" + c.when},
                           t);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        expectBothLines(r, src + "/f.txt ... FEHLER (Zeiten, Rechte oder Attribute nicht "
                                 "uebernommen)");
        const std::string archive = newArchive(t);
        ASSERT_FALSE(archive.empty());
        EXPECT_EQ(readFile(archive + "/f.txt"), "content");
        EXPECT_FALSE(sameTime(statOf(archive + "/f.txt").st_mtim, statOf(src + "/f.txt").st_mtim))
            << "an incomplete copy carries its source's time and would count as current";
    }
}

// A link whose times (or owner) the target refuses is there with its text, and is named
// and counted as a file whose metadata could not be set is: not as a bare failure.
TEST_P(Intact, LinkWhoseTimesAreRefusedIsNamedAsAFileIs) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    writeFile(src + "/f.txt", "f");
    ASSERT_EQ(symlink("f.txt", (src + "/l").c_str()), 0);
    const std::string trace = host("trace.txt");
    auto first = runTraced({"-e", "trace=utimensat"}, host("t1"), {}, trace);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const int call = lastCallOn(trace, "utimensat(", "\"l\"", 1);
    ASSERT_GT(call, 0) << "the link's times were not set by its name";

    auto r = runFailingCall("utimensat", call, "EPERM", target);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    expectBothLines(r, src + "/l ... FEHLER (Zeiten, Rechte oder Attribute nicht uebernommen)");
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    char text[64] = {};
    EXPECT_EQ(readlink((archive + "/l").c_str(), text, sizeof text - 1), 5);
    EXPECT_STREQ(text, "f.txt");
    verify::Summary s = verify::readSummary(r.out);
    EXPECT_EQ(s.notCopied, 1) << r.out;
    EXPECT_EQ(s.copied + s.notCopied, s.files) << r.out;
}

// A failed extra: in the run's own copy, the new folder stays unfinished and the original
// is not removed; in the permanent copy into SICHER (the run's own copy whole), that copy
// is not complete, so the original stays; the next run completes the copy (the
// incomplete file copied again) and only then removes the original.
TEST_P(Intact, PermanentCopyWithAFailedExtraIsCompletedLater) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    writeFile(src + "/f.txt", "content");
    if (setxattr((src + "/f.txt").c_str(), "user.note", "n", 1, 0) != 0)
        GTEST_SKIP() << "this file system takes no user attributes";
    // /Z=1 /S: the first run's folder carries the mark and goes into SICHER when removed.
    const std::vector<std::string> more{"/Z=1", "/S"};
    auto first = run(args(target, more));
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::vector<std::string> archives = archivesIn(target);
    ASSERT_EQ(archives.size(), 1u);
    const std::vector<std::string> inject{"-e", "trace=fsetxattr", "-e",
                                          "inject=fsetxattr:error=EIO"};
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    auto own = runTraced(inject, target, more);
    EXPECT_EQ(own.exitCode, 2) << own.out;
    const std::string unfinished = newArchive(target, archives);
    ASSERT_FALSE(unfinished.empty()) << own.out;
    expectBothLines(own, "Archivordner " + unfinished +
                             " ... FEHLER (nicht vollstaendig geschrieben, bleibt als "
                             "unvollstaendig markiert)");
    EXPECT_TRUE(fs::exists(unfinished + "/~vaultix~unfertig~.txt"));
    EXPECT_TRUE(fs::exists(target + "/" + archives[0] + "/f.txt"))
        << "the original went although the new folder is incomplete\n" << own.out;

    // The source without the extra: only the permanent copy of the original sets one.
    ASSERT_EQ(removexattr((src + "/f.txt").c_str(), "user.note"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto failed = runTraced(inject, target, more);
    EXPECT_EQ(failed.exitCode, 2) << failed.out;
    EXPECT_FALSE(fs::exists(unfinished)) << failed.out;
    const std::string kept = target + "/SICHER/" + archives[0];
    ASSERT_TRUE(fs::exists(kept + "/f.txt")) << failed.out;
    EXPECT_TRUE(fs::exists(target + "/" + archives[0]))
        << "the original went although its permanent copy is incomplete\n" << failed.out;

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto completion = run(args(target, more));
    EXPECT_TRUE(fs::exists(kept + "/f.txt"));
    char value[8] = {};
    EXPECT_EQ(getxattr((kept + "/f.txt").c_str(), "user.note", value, sizeof value), 1)
        << "the completion took the incomplete copy for a complete one\n" << completion.out;
}

// A file rewritten while it is read: rewritten once, it is read once more and its copy is
// whole; rewritten again and again, it keeps its copy from the earlier backup, named with
// the folder it came from, or where there is none its last attempt, named as possibly
// inconsistent. Each read of the content is held for a while, so that the rewrite falls
// inside it.
TEST_P(Intact, FileChangedWhileReadIsReadAgainOrNamed) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    const std::string file = src + "/moving.txt";
    auto rewrite = [&](int version) {
        // The same size, a time set back: only the change time tells.
        writeFile(file, std::string(4096, static_cast<char>('a' + version % 26)));
        setTimeNs(file, 1500000000);
    };
    struct Case {
        const char* name;
        const char* when;  // which content reads are held
        bool again;        // rewritten during every read
        bool earlier;      // a backup of the first version is in the target
    } cases[] = {{"once", "when=1", false, false},
                 {"again", "when=1+", true, false},
                 {"again-earlier", "when=1+", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rewrite(0);
        const std::string firstVersion = readFile(file);
        const std::string t = host(std::string("t-") + c.name);
        std::string earlier;
        if (c.earlier) {
            auto plain = run(args(t));
            ASSERT_EQ(plain.exitCode, 0) << plain.out;
            earlier = newArchive(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        std::atomic<bool> done{false};
        std::thread writer([&] {
            // The file being written shows while its read is held.
            int version = 1;
            bool seen = false;
            while (!done) {
                std::string archive = newArchive(t);
                bool there = !archive.empty() && !e2e::fileInFlight(archive).empty();
                // Once: at the first read. Again: all the time while any read is held.
                if (there && (c.again || (!seen && version == 1))) rewrite(version++);
                seen = seen || there;
                std::this_thread::sleep_for(std::chrono::milliseconds(c.again ? 20 : 5));
            }
        });
        auto r = runTraced({"-e", "trace=copy_file_range", "-e",
                            std::string("inject=copy_file_range:delay_enter=400000:") + c.when},
                           t);
        done = true;
        writer.join();
        const std::string line = file +
                                 " ... FEHLER (Datei wurde waehrend des Kopierens geaendert, "
                                 "Kopie moeglicherweise inkonsistent)";
        const std::string archive = newArchive(t, {fs::path(earlier).filename().string()});
        ASSERT_FALSE(archive.empty()) << r.out;
        if (c.earlier) {
            EXPECT_EQ(r.exitCode, 2) << r.out;
            const std::string head =
                file + " ... FEHLER (nicht kopiert: waehrend des Kopierens geaendert; Stand vom ";
            const std::string tail = " aus " + fs::path(earlier).filename().string() + " beibehalten)";
            for (const std::string& text : {r.out, errorText()}) {
                std::istringstream in(text);
                std::string l;
                bool found = false;
                while (std::getline(in, l))
                    found = found || (l.rfind(head, 0) == 0 && l.size() > head.size() + tail.size() &&
                                      l.compare(l.size() - tail.size(), tail.size(), tail) == 0);
                EXPECT_TRUE(found) << "lacks " << head << "..." << tail << "\n" << text;
            }
            EXPECT_FALSE(hasLine(r.out, line)) << r.out;
            EXPECT_EQ(readFile(archive + "/moving.txt"), firstVersion)
                << "the earlier backup's copy is not the one kept";
            EXPECT_FALSE(fs::exists(archive + "/~vaultix~unfertig~.txt"))
                << "a file the source could not give leaves the folder whole";
        } else if (c.again) {
            EXPECT_EQ(r.exitCode, 2) << r.out;
            expectBothLines(r, line);
            EXPECT_TRUE(fs::exists(archive + "/moving.txt")) << "a torn copy is kept";
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_FALSE(hasLine(r.out, line)) << r.out;
            EXPECT_EQ(readFile(archive + "/moving.txt"), readFile(file));
        }
    }
}

// A file that keeps growing while it is read (a log being written) keeps the part it was
// read with, and is named. It is read a second time first: grown since it was listed may
// have been before it was opened.
TEST_P(Intact, FileThatGrowsWhileReadIsNamed) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    const std::string file = src + "/log.txt";
    writeFile(file, std::string(1000, 'l'));
    std::atomic<bool> done{false};
    // It grows during each reading: each starts with an empty copy, which the delayed
    // copy fills.
    std::thread writer([&] {
        bool appended = false;
        for (int grown = 0; !done && grown < 2;) {
            const std::string archive = newArchive(target);
            const std::string inFlight = archive.empty() ? std::string() : e2e::fileInFlight(archive);
            struct stat st;
            const bool empty = !inFlight.empty() && stat(inFlight.c_str(), &st) == 0 && st.st_size == 0;
            if (empty && !appended) {
                std::ofstream(file, std::ios::app) << "more\n";
                ++grown;
            }
            appended = empty;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto r = runTraced({"-e", "trace=copy_file_range", "-e",
                        "inject=copy_file_range:delay_enter=1000000:when=1+"},
                       target);
    done = true;
    writer.join();
    EXPECT_EQ(r.exitCode, 2) << r.out;
    // No earlier backup holds it: its last attempt stays.
    expectBothLines(r, file + " ... FEHLER (Datei wurde waehrend des Kopierens geaendert, Kopie "
                              "moeglicherweise inkonsistent)");
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty());
    const std::string copy = readFile(archive + "/log.txt");
    EXPECT_EQ(copy.substr(0, 1000), std::string(1000, 'l')) << "the beginning is consistent";
}

// After a restore by hard link the source file is the previous archive's file itself: a
// run with /H must copy it, never make the new archive a further name of the source.
TEST_P(Intact, SourceRestoredByHardLinkIsCopiedNotLinked) {
    if (isWine()) GTEST_SKIP() << "hard links of the host are the native program's";
    writeFile(src + "/doc.txt", "version 1");
    writeFile(src + "/other.txt", "unchanged");
    auto first = run(args(target, {"/H"}));
    ASSERT_EQ(first.exitCode, 0) << first.out;
    const std::string previous = newArchive(target);
    ASSERT_FALSE(previous.empty());
    // The restore: the source's name becomes a name of the archive's file.
    ASSERT_EQ(unlink((src + "/doc.txt").c_str()), 0);
    ASSERT_EQ(link((previous + "/doc.txt").c_str(), (src + "/doc.txt").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    auto second = run(args(target, {"/H"}));
    EXPECT_EQ(second.exitCode, 0) << second.out;
    const std::string latest = newArchive(target, {fs::path(previous).filename().string()});
    ASSERT_FALSE(latest.empty());
    EXPECT_NE(statOf(latest + "/doc.txt").st_ino, statOf(src + "/doc.txt").st_ino)
        << "the new archive holds the source file itself";
    EXPECT_EQ(readFile(latest + "/doc.txt"), "version 1");
    // The unchanged file is still linked, as /H does.
    EXPECT_EQ(statOf(latest + "/other.txt").st_ino, statOf(previous + "/other.txt").st_ino);
}

// The program's work-file names in a source cannot be kept under those names: each is
// named as a failure, never passed over in silence.
TEST_P(Intact, WorkFileNamesInASourceAreNamed) {
    writeFile(src + "/plain.txt", "p");
    const char* names[] = {"~vaultix~kopie~.tmp", "~vaultix~unfertig~.txt",
                           "~vaultix~sperre~.lck", "~vaultix~kopie~3.tmp"};
    for (const char* name : names) writeFile(src + "/sub/" + name, "user data");
    auto r = run(args(target));
    EXPECT_EQ(r.exitCode, 2) << r.out;
    const std::string sub = programPath(src + "/sub");
    for (const char* name : names)
        expectBothLines(r, sub + programSeparator() + name +
                               " ... FEHLER (Name einer Arbeitsdatei der Datensicherung, nicht "
                               "kopiert)");
    verify::Summary s = verify::readSummary(r.out);
    EXPECT_EQ(s.notCopied, 4);
    EXPECT_EQ(s.copied, 1);
}

// Every copied folder gets its source folder's times once it is complete, in both
// programs.
TEST_P(Intact, FoldersKeepTheirTimes) {
    writeFile(src + "/outer/inner/f.txt", "f");
    writeFile(src + "/outer/g.txt", "g");
    makeDirs(src + "/empty");
    for (const char* rel : {"/outer/inner", "/outer", "/empty"}) setTimeNs(src + rel, 1300000000);
    auto r = run(args(target));
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty());
    for (const char* rel : {"/outer/inner", "/outer", "/empty"})
        EXPECT_EQ(statOf(archive + rel).st_mtim.tv_sec, 1300000000) << rel;
}

// The data is on the disk before the unfinished mark goes, for the new archive folder and
// for a permanent copy; a flush that fails leaves the folder marked and is named.
TEST_P(Intact, DataReachesTheDiskBeforeTheMarkGoes) {
    if (const char* why = noInjection()) GTEST_SKIP() << why;
    writeFile(src + "/a.txt", "a");
    writeFile(src + "/sub/b.txt", "b");
    // /Z=1 /S: the second run copies the first one's folder into SICHER, then removes it.
    const std::vector<std::string> more{"/Z=1", "/S"};
    const std::string trace = host("trace.txt");
    const std::vector<std::string> calls{"-e", "trace=syncfs,unlink,unlinkat,rename,renameat2"};
    auto first = runTraced(calls, target, more, trace);
    ASSERT_EQ(first.exitCode, 0) << first.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    auto second = runTraced(calls, target, more, trace);
    ASSERT_EQ(second.exitCode, 0) << second.out;
    // In the second run's trace: every removal of a mark comes after a flush that follows
    // the last file put in place.
    std::ifstream in(trace);
    std::string line;
    bool syncedSinceWrite = false;
    int marksRemoved = 0;
    while (std::getline(in, line)) {
        if (line.find("rename") != std::string::npos) syncedSinceWrite = false;
        if (line.find("syncfs(") != std::string::npos && line.find("= 0") != std::string::npos)
            syncedSinceWrite = true;
        if (line.find("unlink") != std::string::npos &&
            line.find("~vaultix~unfertig~.txt\"") != std::string::npos &&
            line.find("= 0") != std::string::npos) {
            ++marksRemoved;
            EXPECT_TRUE(syncedSinceWrite) << "a mark went before the data was flushed: " << line;
        }
    }
    EXPECT_EQ(marksRemoved, 2) << "the new folder and its permanent copy";

    // A flush that fails: the folder stays marked, the line says why.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string other = host("t-failing");
    auto failing = runTraced({"-e", "trace=syncfs", "-e", "inject=syncfs:error=EIO"}, other);
    EXPECT_EQ(failing.exitCode, 2) << failing.out;
    const std::string archive = newArchive(other);
    ASSERT_FALSE(archive.empty());
    expectBothLines(failing, "Archivordner " + archive +
                                 " ... FEHLER (Daten nicht sicher auf den Datentraeger geschrieben, "
                                 "bleibt als unvollstaendig markiert)");
    EXPECT_TRUE(fs::exists(archive + "/~vaultix~unfertig~.txt"));
}

VAULTIX_E2E_FLAVOURS(Intact);

}  // namespace
