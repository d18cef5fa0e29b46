// Faults during a run: each scenario breaks something real and then checks the promise:
// every source file is in the new archive folder, identical, or named as not copied;
// nothing outside the run's own folders changed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/heldfile.h"
#include "e2e/promise.h"

namespace fs = std::filesystem;

namespace {

std::string bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

void setTime(const std::string& path, time_t when) {
    timespec t[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), t, 0);
}

class Faults : public e2e::SourceTargetTest {
protected:
    void SetUp() override {
        SourceTargetTest::SetUp();
        if (IsSkipped()) return;
        // A small tree with the things a copy must keep: times, modes, hidden names.
        writeFile(src + "/a.txt", "alpha\n");
        writeFile(src + "/.hidden", "h");
        writeFile(src + "/sub/b.bin", bytes(150000, 1));
        writeFile(src + "/sub/deep/c.txt", "c");
        makeDirs(src + "/empty");
        chmod((src + "/a.txt").c_str(), 0444);
        setTime(src + "/sub/b.bin", 1200000000);
    }

    std::vector<std::string> baseArgs(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args{programPath(src), programPath(target),
                                      option("/E=", errorFile), "/X"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

// The target's file system runs full in the middle of a large file: that file is
// reported and its partial copy removed; the files after it are still copied.
TEST_P(Faults, TargetFileSystemRunsFullInTheMiddleOfALargeFile) {
    std::string mountPoint = host("small");
    const e2e::SmallDisk disk(mountPoint, "2m");
    if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();

    writeFile(src + "/sub/big.bin", bytes(3 * 1024 * 1024, 5));  // larger than the disk
    std::string smallTarget = mountPoint + "/t";
    auto before = verify::snapshot(work.path());
    auto r = run({programPath(src), programPath(smallTarget), option("/E=", errorFile), "/X"});
    EXPECT_EQ(r.exitCode, 2);
    std::string archive = newArchive(smallTarget);
    ASSERT_FALSE(archive.empty()) << r.out;
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
    EXPECT_TRUE(hasLine(r.out, programPath(src + "/sub/big.bin") + " ... FEHLER")) << r.out;
    EXPECT_FALSE(exists(archive + "/sub/big.bin")) << "a partial copy was left behind";
    EXPECT_EQ(readFile(archive + "/sub/deep/c.txt"), "c");  // copied after the failure
    expectOutsideUnchanged(before, "small/t", {"err.txt"});
}

// A file that cannot be read and a folder that cannot be listed, never backed up before:
// both are named, the rest is copied. As root the run drops the rights that would read past permissions.
TEST_P(Faults, UnreadableFileAndUnlistableFolder) {
    if (isWine() && geteuid() == 0)
        GTEST_SKIP() << "under Wine the files are opened by the wine server, which keeps "
                        "root's rights: the locked-file scenario covers the Windows build";
    writeFile(src + "/secret.txt", "no");
    writeFile(src + "/closed/inside.txt", "in");
    writeFile(src + "/closed/more/deeper.txt", "deeper");
    chmod((src + "/secret.txt").c_str(), 0);
    chmod((src + "/closed").c_str(), 0);
    auto before = verify::snapshot(work.path());
    e2e::RunExtras extras;
    extras.commandPrefix = withoutRootOverride();
    auto r = run(baseArgs(), std::nullopt, extras);
    chmod((src + "/closed").c_str(), 0755);  // so that the check can look inside
    EXPECT_EQ(r.exitCode, 2);
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    // No earlier backup holds them: both are lost to this backup, and the run says so on
    // the console and in the error file.
    const std::string errors = e2e::readProgramText(errorFile);
    for (const char* lost : {"/secret.txt", "/closed"}) {
        const std::string line =
            programPath(src + lost) + " ... FEHLER (nicht kopiert, keine fruehere Sicherung)";
        EXPECT_TRUE(hasLine(r.out, line)) << r.out;
        EXPECT_TRUE(hasLine(errors, line)) << errors;
    }
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
    expectOutsideUnchanged(before, "target", {"err.txt", "src/closed"});
}

// A missing source among several: it is named, the others are copied whole.
TEST_P(Faults, MissingSourceAmongSeveral) {
    std::string second = host("second"), missing = host("missing");
    writeFile(second + "/x.txt", "x");
    std::string list = host("list.txt");
    writeFile(list, programPath(missing) + "\n" + programPath(second) + "\n");
    auto before = verify::snapshot(work.path());
    auto args = baseArgs();
    args.push_back(option("/L=", list));
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    EXPECT_NE(r.out.find(programPath(missing) + " ... FEHLER"), std::string::npos) << r.out;
    expectPromise(r, {sourceCopy(src, archive + "/src"), sourceCopy(second, archive + "/second")},
                  errorFile);
    expectOutsideUnchanged(before, "target", {"err.txt"});
}

// A target that cannot be created (a file stands where its parent folder should be):
// the run is refused with exit code 1 and a line naming the target; nothing is touched.
TEST_P(Faults, TargetThatCannotBeCreated) {
    writeFile(host("blocker"), "a file, not a folder");
    std::string badTarget = host("blocker/target");
    auto before = verify::snapshot(work.path());
    auto r = run({programPath(src), programPath(badTarget), option("/E=", errorFile), "/X"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string line = "Zielpfad " + programPath(badTarget) +
                             " ... FEHLER (kann nicht angelegt werden, Datensicherung abgebrochen)";
    EXPECT_TRUE(hasLine(r.out, line)) << r.out;
    EXPECT_TRUE(hasLine(e2e::readProgramText(errorFile), line));
    EXPECT_EQ(r.out.find("Kopieren gestartet"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(host("blocker")), "a file, not a folder");
    expectOutsideUnchanged(before, "", {"err.txt"});
}

// An error file that cannot be written: the run says so once and still copies all.
TEST_P(Faults, ErrorFileThatCannotBeWritten) {
    std::string badErrorFile = host("nofolder/err.txt");
    auto before = verify::snapshot(work.path());
    auto r = run({programPath(src), programPath(target), option("/F=", badErrorFile), "/X"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(hasLine(r.out, "FEHLER: Fehler-Datei " + programPath(badErrorFile) +
                                   " kann nicht geschrieben werden"))
        << r.out;
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    expectPromise(r, {sourceCopy(src, archive)}, "");
    EXPECT_EQ(verify::readSummary(r.out).notCopied, 0);
    expectOutsideUnchanged(before, "target");
}

// A clock that stands: the second run meets the first one's folder name and never
// copies into it. It waits for the next second, which never comes, and ends refused
// before it touches any archive folder.
TEST_P(Faults, SecondRunOnAClockThatStands) {
    if (isWine()) GTEST_SKIP() << "the clock is held with faketime, which works natively only";
    makeDirs(target + "/ARCHIV_20000101_120000_S");
    e2e::RunExtras extras;
    extras.commandPrefix = {"faketime", "-f", "2024-05-02 10:00:00"};  // a clock that stands
    auto first = run(baseArgs(), std::nullopt, extras);
    writeFile(src + "/later.txt", "written between the runs");
    auto before = verify::snapshot(work.path());
    auto second = run(baseArgs(), std::nullopt, extras);
    EXPECT_EQ(first.exitCode, 0) << first.out;
    EXPECT_EQ(second.exitCode, 1) << second.out;
    EXPECT_TRUE(hasLine(second.out, "Archivordner " + programPath(target) +
                                        "/ARCHIV_20240502_100000 ... FEHLER (existiert bereits, "
                                        "Datensicherung abgebrochen)"))
        << second.out;
    EXPECT_EQ(archivesIn(target), (std::vector<std::string>{"ARCHIV_20000101_120000_S",
                                                            "ARCHIV_20240502_100000"}));
    EXPECT_FALSE(exists(target + "/ARCHIV_20240502_100000/later.txt"));
    expectOutsideUnchanged(before, "", {"err.txt"});
}

// A source file that vanishes and one that grows while the run is under way.
TEST_P(Faults, SourceFilesVanishAndGrowDuringTheRun) {
    if (isWine())
        GTEST_SKIP() << "a named pipe as the error file would block the wine server itself: "
                        "native only";
    // The detailed error file is a pipe of one page that this test holds open and reads
    // in small pieces. The files lie so deep in the source that one line of a copied file
    // takes most of the page: once the test has read the start of the first such line, the run
    // cannot write a second one and waits. A folder's files come before its subfolders,
    // so it waits before "sub" has been looked at, and the test changes "sub" then.
    const std::string source = host("deep");
    std::string deep = source;
    while (deep.size() < 2600) deep += "/" + std::string(200, 'd');
    const std::string gone = deep + "/sub/gone.txt", grows = deep + "/sub/grows.txt";
    writeFile(deep + "/a.txt", "a");
    writeFile(deep + "/b.txt", "b");
    writeFile(gone, "soon gone");
    writeFile(grows, "short");
    const std::string log = host("log_pipe");
    ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
    const int fd = open(log.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(fcntl(fd, F_SETPIPE_SZ, 4096), 0);
    auto before = verify::snapshot(work.path());
    std::atomic<bool> finished{false};
    std::string logText;
    bool changed = false;
    const std::string lineStart = "\n" + deep.substr(0, 100);
    std::thread reader([&] {
        for (;;) {
            char piece[64];
            ssize_t n = read(fd, piece, sizeof piece);
            if (n > 0) {
                logText.append(piece, static_cast<size_t>(n));
                if (!changed && logText.find(lineStart) != std::string::npos) {
                    std::remove(gone.c_str());
                    writeFile(grows, "short and now a good deal longer");
                    changed = true;
                }
                continue;
            }
            if (finished) return;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 20);
        }
    });
    // The walk must stand where its output stands: with one copy at a time it lists "sub"
    // only after the line before it is written. Copies side by side let the walk run
    // ahead of its output; a file vanishing then is the comparison test's case.
    e2e::RunExtras oneAtATime = withTimeout(60);
    oneAtATime.environment.emplace_back("VAULTIX_WORKERS", "1");
    auto r = run({programPath(source), programPath(target), option("/F=", log), "/X"},
                 std::nullopt, oneAtATime);
    finished = true;
    reader.join();
    close(fd);
    EXPECT_TRUE(changed) << logText;
    EXPECT_EQ(r.exitCode, 0);
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    const std::string copy = archive + deep.substr(source.size());
    EXPECT_EQ(readFile(copy + "/sub/grows.txt"), "short and now a good deal longer");
    EXPECT_FALSE(exists(copy + "/sub/gone.txt"));
    expectPromise(r, {sourceCopy(source, archive)}, "");
    expectOutsideUnchanged(before, "target", {"log_pipe", "deep"});
}

// A source file that another process keeps open without sharing (Windows build): it
// is named as not copied, everything else is copied.
TEST_P(Faults, SourceFileLockedByAnotherProcess) {
    if (!isWine()) GTEST_SKIP() << "locking without sharing is a Windows matter";
    writeFile(src + "/locked.txt", "held");
    e2e::HeldFile held(programPath(src + "/locked.txt"));
    if (!held.problem().empty()) GTEST_SKIP() << held.problem();
    auto before = verify::snapshot(work.path());
    auto r = run(baseArgs());
    held.release();
    EXPECT_EQ(r.exitCode, 2);
    std::string archive = newArchive(target);
    ASSERT_FALSE(archive.empty()) << r.out;
    // No earlier backup holds it: it is lost to this backup, on the console and in the
    // error file.
    const std::string line = programPath(src + "/locked.txt") +
                             " ... FEHLER (nicht kopiert, keine fruehere Sicherung)";
    EXPECT_TRUE(hasLine(r.out, line)) << r.out;
    EXPECT_TRUE(hasLine(e2e::readProgramText(errorFile), line)) << e2e::readProgramText(errorFile);
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
    expectOutsideUnchanged(before, "target", {"err.txt"});
}

// An archive folder that cannot be removed: a file in it is kept open (Windows build)
// or its folder refuses changes (natively, without root's override). The run goes on,
// the new archive is complete, and the old folder keeps what could not be removed,
// marked unfinished.
TEST_P(Faults, ArchiveFolderThatCannotBeRemoved) {
    const std::string old = target + "/ARCHIV_20000101_120000";
    writeFile(old + "/kept/held.txt", "still here");
    writeFile(old + "/other.txt", "o");
    for (const char* n : {"ARCHIV_20000102_120000", "ARCHIV_20000103_120000_S"})
        writeFile(target + "/" + n + "/f.txt", "f");
    std::unique_ptr<e2e::HeldFile> held;
    const std::string immutable = "'" + old + "/kept'";
    if (isWine()) {
        held = std::make_unique<e2e::HeldFile>(programPath(old + "/kept/held.txt"));
        if (!held->problem().empty()) GTEST_SKIP() << held->problem();
    } else if (std::system(("chattr +i " + immutable + " 2>/dev/null").c_str()) != 0) {
        // A read-only folder is no obstacle: the removal opens it up first.
        GTEST_SKIP() << "the immutable attribute cannot be set here (chattr +i)";
    }
    auto before = verify::snapshot(work.path());
    auto r = run(baseArgs());
    if (held) held->release();
    // Natively the folder leaves the archive names before its removal begins.
    const std::string renamed = target + "/~vaultix~weg~ARCHIV_20000101_120000";
    if (!isWine() && std::system(("chattr -i '" + renamed + "/kept'").c_str()) != 0)
        ADD_FAILURE() << "chattr -i failed";
    EXPECT_EQ(r.exitCode, 2);
    // Reported as it happened: the folder is still there.
    EXPECT_TRUE(hasLine(r.out, "Archivordner " + programPath(old) +
                                   " ... FEHLER (konnte nicht geloescht werden)"))
        << r.out;
    EXPECT_FALSE(hasLine(r.out, "Archivordner " + programPath(old) + " geloescht")) << r.out;
    EXPECT_TRUE(hasLine(e2e::readProgramText(errorFile),
                        "Archivordner " + programPath(old) +
                            " ... FEHLER (konnte nicht geloescht werden)"));
    // What is left is no whole backup any more: renamed out of the archive names before
    // anything went, or (where the rename is refused) marked unfinished.
    if (exists(old)) {
        EXPECT_EQ(readFile(old + "/kept/held.txt"), "still here");
        EXPECT_TRUE(exists(old + "/~vaultix~unfertig~.txt"));
    } else {
        EXPECT_EQ(readFile(renamed + "/kept/held.txt"), "still here");
    }
    std::string archive = newArchive(target, {"ARCHIV_20000101_120000", "ARCHIV_20000102_120000",
                                              "ARCHIV_20000103_120000_S"});
    ASSERT_FALSE(archive.empty()) << r.out;
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
    expectOutsideUnchanged(before, "target", {"err.txt", "target/~vaultix~weg~ARCHIV_20000101_120000"});
}

// Archives keep their sources' permissions, so an old one may hold folders its owner
// cannot write to or read; rotating it away must not depend on root's powers.
TEST_P(Faults, ProtectedFoldersInAnOldArchiveAreRemovedAsWell) {
    if (isWine()) GTEST_SKIP() << "POSIX permissions";
    const std::string old = target + "/ARCHIV_20000101_120000";
    writeFile(old + "/ro/f.txt", "f");
    writeFile(old + "/ro/inner/g.txt", "g");
    writeFile(old + "/closed/h.txt", "h");
    chmod((old + "/ro/f.txt").c_str(), 0444);
    chmod((old + "/ro/inner").c_str(), 0555);
    chmod((old + "/ro").c_str(), 0555);
    chmod((old + "/closed").c_str(), 0);
    e2e::RunExtras extras;
    extras.commandPrefix = withoutRootOverride();
    auto before = verify::snapshot(work.path());
    auto r = run(baseArgs({"/Z=1"}), std::nullopt, extras);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(hasLine(r.out, "Archivordner " + programPath(old) + " geloescht")) << r.out;
    EXPECT_FALSE(exists(old)) << r.out;
    std::string archive = newArchive(target, {"ARCHIV_20000101_120000"});
    ASSERT_FALSE(archive.empty()) << r.out;
    expectPromise(r, {sourceCopy(src, archive)}, errorFile);
}

// The check itself must see every kind of difference, or every scenario above would
// pass on a broken copy.
TEST(VerifyHelper, SeesEveryKindOfDifference) {
    TempDir dir;
    const std::string src = dir / "src", copy = dir / "copy";
    for (const char* name : {"same", "missing", "content", "time", "mode", "d/inner"})
        writeFile(src + "/" + name, name);
    for (const char* name : {"same", "content", "time", "mode"}) writeFile(copy + "/" + name, name);
    writeFile(copy + "/content", "other");
    makeDirs(src + "/empty");
    for (const char* name : {"same", "missing", "content", "time", "mode", "d/inner"}) {
        setTime(src + "/" + name, 1000000000);
        if (exists(copy + "/" + name)) setTime(copy + "/" + name, 1000000000);
    }
    setTime(copy + "/time", 1000000001);
    chmod((src + "/mode").c_str(), 0600);
    chmod((copy + "/mode").c_str(), 0644);
    auto differences = verify::compareTrees(src, copy, verify::AttributeCheck::PermissionBits);
    std::sort(differences.begin(), differences.end());
    EXPECT_EQ(differences, (std::vector<std::string>{"attributes mode", "content content",
                                                     "missing d/inner", "missing folder d",
                                                     "missing folder empty", "missing missing",
                                                     "time time"}));
    // Read-only is all the Windows program keeps: 0600 and 0644 are the same to it.
    auto windows = verify::compareTrees(src, copy, verify::AttributeCheck::ReadOnlyOnly);
    EXPECT_EQ(std::count(windows.begin(), windows.end(), "attributes mode"), 0);

    // A failure excuses a missing file only when it is named and counted.
    verify::RunReport report;
    report.console = src + "/missing ... FEHLER\n" + src + "/d ... FEHLER\n" +
                     "   ... 2 Dateien konnten nicht kopiert werden\n";
    auto broken = verify::checkPromise({{src, src, copy, {"content", "time", "mode"}}}, report,
                                       verify::AttributeCheck::PermissionBits);
    EXPECT_TRUE(broken.empty()) << verify::joinLines(broken);
    report.console = src + "/missing ... FEHLER\n   ... 2 Dateien konnten nicht kopiert werden\n";
    broken = verify::checkPromise({{src, src, copy, {"content", "time", "mode"}}}, report,
                                  verify::AttributeCheck::PermissionBits);
    EXPECT_EQ(broken.size(), 2u) << verify::joinLines(broken);  // d/inner, and the count
}

VAULTIX_E2E_FLAVOURS(Faults);

}  // namespace
