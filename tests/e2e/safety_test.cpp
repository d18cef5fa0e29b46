// What no run may cost: a source that is gone or empty, a run killed in the middle of a
// file, two runs on one target, runs in the same second, sources with the same name;
// and the exit codes a scheduler reads.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/backup_run.h"
#include "e2e/inflight.h"
#include "e2e/trace.h"
#include "support/verify.h"

namespace {

namespace fs = std::filesystem;

// The program started in the background, in its own process group, so that the test can
// stop, continue or kill it in the middle of its work. Its output goes to a file.
class Background {
public:
    Background(const std::vector<std::string>& argv, const std::string& outFile,
               const std::vector<std::pair<std::string, std::string>>& environment) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            int in = open("/dev/null", O_RDONLY);
            int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
    }
    ~Background() {
        if (pid_ > 0 && !ended_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void signal(int sig) const { kill(-pid_, sig); }
    pid_t pid() const { return pid_; }
    bool running() {
        if (ended_) return false;
        int status = 0;
        pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) finish(status);
        return !ended_;
    }
    // The exit code; -1 when it was killed.
    int wait() {
        if (!ended_) {
            int status = 0;
            waitpid(pid_, &status, 0);
            finish(status);
        }
        return exitCode_;
    }

private:
    void finish(int status) {
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

class Safety : public backup::BackupRun {
protected:
    // A clock that starts at the given local time and runs: Wine's own processes wait on
    // timers that a clock that stands never fires, which makes every start slow.
    e2e::ProcessResult runFrom(const std::string& local, const std::vector<std::string>& args) {
        e2e::RunExtras extras;
        extras.commandPrefix = e2e::fakeTimePrefix(local);
        extras.environment = {{"TZ", "Europe/Berlin"}};
        return run(args, std::nullopt, extras);
    }

    // Content that differs from block to block, so a cut copy never passes as whole.
    static void writeLarge(const std::string& path, size_t megabytes) {
        makeDirs(fs::path(path).parent_path().string());
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t m = 0; m < megabytes; ++m) {
            for (size_t i = 0; i < block.size(); i += 4096)
                block[i] = static_cast<char>('a' + (m + i / 4096) % 26);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }

    static bool sameContent(const std::string& a, const std::string& b) {
        std::error_code ec1, ec2;
        if (fs::file_size(a, ec1) != fs::file_size(b, ec2) || ec1 || ec2) return false;
        std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
        std::vector<char> bx(1 << 20), by(1 << 20);
        while (x && y) {
            x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
            y.read(by.data(), static_cast<std::streamsize>(by.size()));
            if (x.gcount() != y.gcount() ||
                !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
                return false;
        }
        return true;
    }

    std::vector<std::string> programCommand() const {
        if (isWine()) return {"wine", VAULTIX_WIN_EXE};
        return {VAULTIX_NATIVE_EXE};
    }
    std::vector<std::pair<std::string, std::string>> programEnvironment() const {
        if (isWine()) return {{"WINEDEBUG", "-all"}, {"LANG", "C.UTF-8"}};
        return {};
    }
    std::unique_ptr<Background> start(const std::vector<std::string>& args,
                                      const std::string& outFile) const {
        // Wine's server must not belong to the run's process group, which is stopped.
        if (isWine() && std::system("wineserver -p 30 >/dev/null 2>&1") == -1) ADD_FAILURE();
        std::vector<std::string> argv = programCommand();
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Background>(argv, outFile, programEnvironment());
    }
    // The native program held for a second at every copy of a file's content, so that the
    // moment between a folder's making and its file's lasts long enough to be seen on a
    // busy machine, without stopping the run.
    std::unique_ptr<Background> startHeldAtCopies(const std::vector<std::string>& args,
                                                  const std::string& outFile) const {
        std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null",
                                         "-e", "trace=copy_file_range",
                                         "-e", "inject=copy_file_range:delay_enter=1000000"};
        argv.push_back(VAULTIX_NATIVE_EXE);
        argv.insert(argv.end(), args.begin(), args.end());
        // The sanitizers' leak check cannot work in a traced process.
        const char* asan = std::getenv("ASAN_OPTIONS");
        return std::make_unique<Background>(
            argv, outFile,
            std::vector<std::pair<std::string, std::string>>{
                {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}});
    }

    // Archive folders (names) directly under a folder of the test.
    std::vector<std::string> archives(const std::string& rel) const {
        std::vector<std::string> names;
        for (const std::string& n : subfolders(host(rel)))
            if (backup::upper(n).rfind("ARCHIV_", 0) == 0) names.push_back(n);
        return names;
    }

    // Stops the background run while it writes a large file in some folder of the target:
    // the moment the run is in the middle of that file. temporaryFound: a path that
    // reaches the file being written (see fileInFlight). false: the run ended before it
    // could be caught.
    bool stopInTheMiddle(Background& run, const std::string& targetRel,
                         std::string& temporaryFound) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (run.running() && std::chrono::steady_clock::now() < deadline) {
            // Only the large file grows this big.
            const std::string found = e2e::fileInFlight(host(targetRel), 1u << 20, run.pid());
            if (found.empty()) continue;
            run.signal(SIGSTOP);
            if (fs::exists(found)) {
                temporaryFound = found;
                return true;
            }
            run.signal(SIGCONT);
        }
        return false;
    }

    // Every file under the target that bears the name of a source file holds that file
    // whole; the run's own work files aside.
    void expectNoCutCopy(const std::string& targetRel, const std::string& sourceRel) const {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(host(targetRel), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            std::string name = it->path().filename().string();
            if (e2e::isTemporaryName(name) || name == "~vaultix~unfertig~.txt" ||
                name == "~vaultix~sperre~.lck")
                continue;
            std::string rel = it->path().lexically_relative(host(targetRel)).string();
            // Strip the retention folder and the archive folder: what remains is the path
            // inside the source.
            std::vector<std::string> parts;
            for (const auto& p : fs::path(rel)) parts.push_back(p.string());
            size_t skip = backup::upper(parts[0]).rfind("ARCHIV_", 0) == 0 ? 1 : 2;
            // The list of sources at an archive folder's top is the run's own.
            if (parts.size() == skip + 1 && name == "~vaultix~quellen~.txt") continue;
            fs::path inside;
            for (size_t i = skip; i < parts.size(); ++i) inside /= parts[i];
            std::string original = host(sourceRel) + "/" + inside.string();
            ASSERT_TRUE(exists(original)) << rel;
            EXPECT_TRUE(sameContent(it->path().string(), original))
                << rel << " is a cut or wrong copy under its real name";
        }
    }
};

// Three good backups, then the source is gone (renamed away) and three runs follow: each
// is refused with exit code 1 and removes nothing. Then the source is there but empty (a
// mount point without its disk): three runs each make their folder and remove nothing,
// with a line that says why, as long as an archive folder still holds the source's files;
// their folders stay unfinished and never count as a backup (exit code 2). With the
// source back, they go first, and the rotation counts only the whole backups.
TEST_P(Safety, MissingOrEmptiedSourceNeverCostsTheLastGoodBackup) {
    makeTree("daten");
    const std::vector<std::string> args = {at("daten"), at("ziel"),
                                           option("/E=", host("fehler.txt")), "/X"};
    auto day = [](int d) { return "2007-06-" + std::to_string(d) + " 22:15:00"; };
    for (int d = 1; d <= 3; ++d) ASSERT_EQ(runFrom(day(d), args).exitCode, 0);
    const std::vector<std::string> good = archives("ziel");
    ASSERT_EQ(good.size(), 3u);

    fs::rename(host("daten"), host("daten_weg"));
    for (int d = 4; d <= 6; ++d) {
        SCOPED_TRACE("source gone, day " + std::to_string(d));
        e2e::ProcessResult r = runFrom(day(d), args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(r.out, backup::kBanner + "Quellpfad " + at("daten") +
                             " ... FEHLER (nicht gefunden)\n"
                             "Kein Quellpfad ... FEHLER (Datensicherung abgebrochen)\n");
        EXPECT_EQ(archives("ziel"), good);
    }

    makeDirs(host("daten"));
    const std::string lastGood = good.back();
    const std::string held = "Archivordner werden nicht geloescht (Quellpfad " + at("daten") +
                             " ist leer, letzte Sicherung in " + in(at("ziel"), lastGood) +
                             ")\n";
    std::vector<std::string> empties;  // the folders of the empty nights
    auto emptyLine = [&](const std::string& name) {
        return "Archivordner " + in(at("ziel"), name) +
               " ... FEHLER (alle Quellpfade sind leer, zaehlt nicht als Sicherung)\n";
    };
    for (int d = 7; d <= 9; ++d) {
        SCOPED_TRACE("source empty, day " + std::to_string(d));
        const std::vector<std::string> known = archives("ziel");
        e2e::ProcessResult r = runFrom(day(d), args);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_NE(r.out.find(held), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("geloescht\n"), std::string::npos) << r.out;
        for (const std::string& a : good) EXPECT_TRUE(holdsTree("ziel/" + a, "daten")) << a;
        const std::vector<std::string> now = archives("ziel");
        EXPECT_EQ(now.size(), static_cast<size_t>(d - 3));
        std::string made;
        for (const std::string& name : now)
            if (std::find(known.begin(), known.end(), name) == known.end()) made = name;
        ASSERT_FALSE(made.empty()) << r.out;
        empties.push_back(made);
        EXPECT_NE(r.out.find(emptyLine(made)), std::string::npos) << r.out;
        EXPECT_TRUE(exists(host("ziel/" + made + "/~vaultix~unfertig~.txt")))
            << "an empty night passes for a backup";
    }
    const std::string errors = e2e::readProgramText(host("fehler.txt"));
    EXPECT_NE(errors.find(held), std::string::npos);
    for (const std::string& e : empties) EXPECT_NE(errors.find(emptyLine(e)), std::string::npos) << e;

    // The source back: the empty nights' folders go first, then the rotation goes on and
    // brings the whole backups down to the limit.
    fs::remove_all(host("daten"));
    fs::rename(host("daten_weg"), host("daten"));
    e2e::ProcessResult back = runFrom(day(10), args);
    EXPECT_EQ(back.exitCode, 0) << back.out;
    for (const std::string& e : empties) {
        EXPECT_NE(back.out.find("Archivordner " + in(at("ziel"), e) +
                                " ... unvollstaendig (Datensicherung wurde nicht beendet)\n"),
                  std::string::npos)
            << back.out;
        EXPECT_FALSE(exists(host("ziel/" + e))) << back.out;
    }
    const std::vector<std::string> after = archives("ziel");
    ASSERT_EQ(after.size(), 3u) << back.out;
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 2),
              (std::vector<std::string>{good[1], lastGood}))
        << "the oldest whole backup goes, the empty nights counted for nothing\n" << back.out;
    EXPECT_TRUE(holdsTree("ziel/" + after[2], "daten")) << back.out;
}

// One of two sources gone: the run backs up the other, removes no archive folder while
// the missing one is away, and ends with exit code 2.
TEST_P(Safety, OneOfTwoSourcesGoneHoldsTheRotation) {
    makeTree("eins");
    makeTree("zwei");
    const std::vector<std::string> args = {at("eins"), at("ziel"), option("/Q=", host("zwei")),
                                           "/Z=2", "/X"};
    ASSERT_EQ(runFrom("2007-06-01 22:15:00", args).exitCode, 0);
    ASSERT_EQ(runFrom("2007-06-02 22:15:00", args).exitCode, 0);
    const std::vector<std::string> before = archives("ziel");
    fs::rename(host("zwei"), host("zwei_weg"));
    size_t expected = before.size();
    for (const char* when : {"2007-06-03 22:15:00", "2007-06-04 22:15:00", "2007-06-05 22:15:00"}) {
        SCOPED_TRACE(when);
        e2e::ProcessResult r = runFrom(when, args);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_NE(r.out.find("Archivordner werden nicht geloescht (Quellpfad " + at("zwei") +
                             " nicht gefunden)\n"),
                  std::string::npos)
            << r.out;
        for (const std::string& a : before) EXPECT_TRUE(holdsTree("ziel/" + a + "/zwei", "zwei")) << a;
        EXPECT_TRUE(holdsTree("ziel/" + archives("ziel").back() + "/eins", "eins")) << r.out;
        EXPECT_EQ(archives("ziel").size(), ++expected);
    }
}

// Exit codes: 0 for a clean run, 2 for a run that finished with a FEHLER line, 1 for a run
// that backed nothing up (refused before it touched anything).
TEST_P(Safety, ExitCodes) {
    makeTree("daten");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    };
    const std::string list = host("liste.txt");
    writeFile(list, at("fehlt") + "\n");
    const Case cases[] = {
        {"clean run", {at("daten"), at("ziel"), "/X"}, 0},
        {"a source missing among two", {at("daten"), at("ziel"), option("/L=", list), "/X"}, 2},
        {"no source there", {at("fehlt"), at("ziel"), "/X"}, 1},
        {"target cannot be created", {at("daten"), at("daten/a.txt/ziel"), "/X"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::ProcessResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_EQ(r.out.find("FEHLER") != std::string::npos, c.exitCode != 0) << r.out;
    }
}

// A caller that closed the standard descriptors (">&-", a daemon's start) still gets a
// whole backup, and the console's lines go nowhere: never into the lock, a folder or a
// copy, which would otherwise be the next files to take those descriptors.
TEST_P(Safety, ClosedStandardDescriptorsTakeNoConsoleLines) {
    if (isWine()) GTEST_SKIP() << "POSIX descriptors";
    makeTree("daten");
    int n = 0;
    for (const char* closed : {">&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        const std::string into = "ziel" + std::to_string(++n);
        e2e::RunExtras extras;
        extras.commandPrefix = {"sh", "-c", std::string("exec \"$@\" ") + closed, "sh"};
        auto r = run({at("daten"), at(into), option("/E=", host("fehler.txt")), "/X"},
                     std::nullopt, extras);
        EXPECT_EQ(r.exitCode, 0) << readFile(host("fehler.txt"));
        const std::vector<std::string> made = archives(into);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(holdsTree(into + "/" + made[0], "daten"));
        for (const auto& entry : fs::recursive_directory_iterator(host(into))) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(readFile(entry.path().string()).find("Kopieren gestartet"), std::string::npos)
                << entry.path() << " took the console's lines";
        }
    }
}

// A run killed in the middle of a large file leaves it under its temporary name only, and
// its archive folder marked unfinished. Later runs with "/S" say so, never count its mark,
// never copy it into SICHER, and remove it in its turn.
TEST_P(Safety, KilledRunLeavesNoCutFileAndNeverReachesSicher) {
    writeFile(host("daten/a.txt"), "A");
    writeLarge(host("daten/sub/big.bin"), 64);
    writeFile(host("daten/sub/z.txt"), "Z");
    const std::vector<std::string> args = {at("daten"), at("ziel"), "/S", "/Z=2", "/X"};

    auto killed = start(args, host("killed.out"));
    std::string temporary;
    ASSERT_TRUE(stopInTheMiddle(*killed, "ziel", temporary))
        << "the run ended before it could be caught in the middle of big.bin:\n"
        << readFile(host("killed.out"));
    killed->signal(SIGKILL);
    EXPECT_EQ(killed->wait(), -1);
    const std::vector<std::string> afterKill = archives("ziel");
    ASSERT_EQ(afterKill.size(), 1u);
    const std::string stopped = afterKill[0];
    EXPECT_TRUE(exists(host("ziel/" + stopped + "/~vaultix~unfertig~.txt")));
    EXPECT_FALSE(exists(host("ziel/" + stopped + "/sub/big.bin")))
        << "a cut file stands under its real name";
    expectNoCutCopy("ziel", "daten");

    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE("run " + std::to_string(n) + " after the kill");
        e2e::ProcessResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        if (exists(host("ziel/" + stopped))) {
            EXPECT_NE(r.out.find("Archivordner " + in(at("ziel"), stopped) +
                                 " ... unvollstaendig (Datensicherung wurde nicht beendet)\n"),
                      std::string::npos)
                << r.out;
        }
        expectNoCutCopy("ziel", "daten");
        for (const std::string& kept : subfolders(host("ziel/SICHER")))
            EXPECT_NE(backup::upper(kept), backup::upper(stopped)) << "an unfinished run reached SICHER";
    }
    EXPECT_FALSE(exists(host("ziel/" + stopped)));
    // Its mark did not count: the first run after it carried the mark, and went to SICHER.
    EXPECT_EQ(subfolders(host("ziel/SICHER")).size(), 1u);
    for (const std::string& name : archives("ziel"))
        EXPECT_FALSE(exists(host("ziel/" + name + "/~vaultix~unfertig~.txt"))) << name;
}

// While a file is copied, neither the file nor the archive folder it goes into lets anyone
// else in, in the archive folder and in the copy into SICHER alike: an ordinary user who
// may read the target cannot read the file that a run as root is writing. Once whole,
// both take their source's mode.
TEST_P(Safety, NothingIsOpenToOthersWhileInTransit) {
    if (isWine()) GTEST_SKIP() << "POSIX modes";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand against an ordinary user";
    writeLarge(host("daten/sub/big.bin"), 64);
    ASSERT_EQ(chmod(host("daten/sub/big.bin").c_str(), 0644), 0);
    ASSERT_EQ(chmod(host("daten/sub").c_str(), 0755), 0);
    ASSERT_EQ(chmod(host("daten").c_str(), 0755), 0);
    makeDirs(host("ziel"));
    ASSERT_EQ(chmod(host("ziel").c_str(), 0755), 0);
    // The test's own folders must not be what keeps the ordinary user out.
    for (fs::path p = host("ziel"); p != p.parent_path(); p = p.parent_path()) {
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            chmod(p.c_str(), st.st_mode | S_IXOTH);
    }
    const auto modeOf = [](const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
    };
    const auto othersCanRead = [](const std::string& path) {
        e2e::ProcessRequest request;
        request.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                        "head", "-c", "1", path};
        return e2e::runProcess(request).exitCode == 0;
    };
    // The first run makes the marked archive folder; the second, keeping one, copies it
    // into SICHER before it removes it.
    const std::vector<std::string> args = {at("daten"), at("ziel"), "/S", "/Z=1", "/X"};
    auto running = start(args, host("run.out"));
    std::string temporary;
    ASSERT_TRUE(stopInTheMiddle(*running, "ziel", temporary)) << readFile(host("run.out"));
    // A file without a name (reached here through the run's descriptor) may carry its
    // final mode already: nobody else can open it. One with a name is private.
    if (temporary.rfind("/proc/", 0) != 0) {
        EXPECT_EQ(modeOf(temporary) & 077, 0u) << temporary;
    }
    EXPECT_FALSE(othersCanRead(temporary)) << temporary;
    const std::vector<std::string> made = archives("ziel");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(modeOf(host("ziel/" + made[0])) & 077, 0u);
    running->signal(SIGCONT);
    ASSERT_EQ(running->wait(), 0) << readFile(host("run.out"));
    EXPECT_EQ(modeOf(host("ziel/" + made[0])), 0755u);
    EXPECT_EQ(modeOf(host("ziel/" + made[0] + "/sub/big.bin")), 0644u);

    const bool held = e2e::haveStrace();
    auto second =
        held ? startHeldAtCopies(args, host("second.out")) : start(args, host("second.out"));
    const std::string kept = host("ziel/SICHER/" + made[0]);
    bool caught = false;
    while (!caught && second->running()) {
        if (!fs::exists(kept) || fs::exists(kept + "/sub/big.bin")) continue;
        if (!held) second->signal(SIGSTOP);
        const auto mode = modeOf(kept);
        // Still without its file once the mode was read: read in the middle of the copy.
        caught = fs::exists(kept) && !fs::exists(kept + "/sub/big.bin");
        if (caught) {
            EXPECT_EQ(mode & 077, 0u) << kept;
        }
        if (!held) second->signal(SIGCONT);
    }
    EXPECT_TRUE(caught) << "the copy into SICHER ended before it could be caught:\n"
                        << readFile(host("second.out"));
    ASSERT_EQ(second->wait(), 0) << readFile(host("second.out"));
    EXPECT_EQ(modeOf(kept), 0755u);
    EXPECT_EQ(modeOf(kept + "/sub/big.bin"), 0644u);
    EXPECT_TRUE(othersCanRead(kept + "/sub/big.bin"));
}

// Two runs on one target: while the first copies, the second ends at once with a FEHLER
// line naming the target and exit code 1, and touches nothing; the first finishes whole.
TEST_P(Safety, SecondRunOnTheSameTargetIsRefused) {
    writeFile(host("daten/a.txt"), "A");
    writeLarge(host("daten/sub/big.bin"), 64);
    makeDirs(host("ziel/ARCHIV_20000101_120000"));
    makeDirs(host("ziel/ARCHIV_20000102_120000_S"));
    const std::vector<std::string> args = {at("daten"), at("ziel"), "/Z=1", "/X"};

    auto first = start(args, host("first.out"));
    std::string temporary;
    ASSERT_TRUE(stopInTheMiddle(*first, "ziel", temporary)) << readFile(host("first.out"));
    const std::vector<std::string> during = archives("ziel");
    e2e::ProcessResult second = run(args);
    first->signal(SIGCONT);
    EXPECT_EQ(second.exitCode, 1) << second.out;
    EXPECT_EQ(second.out, backup::kBanner + "Zielpfad " + at("ziel") +
                              " ... FEHLER (eine andere Datensicherung laeuft bereits, "
                              "Datensicherung abgebrochen)\n");
    EXPECT_EQ(archives("ziel"), during) << "the refused run touched the archive folders";

    EXPECT_EQ(first->wait(), 0) << readFile(host("first.out"));
    const std::vector<std::string> after = archives("ziel");
    ASSERT_EQ(after.size(), 1u);
    verify::SourceCopy copy{host("daten"), at("daten"), host("ziel/" + after[0]), {}};
    EXPECT_TRUE(verify::compareTrees(copy.hostRoot, copy.copyRoot,
                                     isWine() ? verify::AttributeCheck::ReadOnlyOnly
                                              : verify::AttributeCheck::PermissionBits)
                    .empty());
    // The lock went with the first run: the next one works.
    EXPECT_EQ(run(args).exitCode, 0);
}

// Three runs started in the same second (a clock that runs from the same start for each):
// every run gets a folder of its own, one second after the other, and all are complete.
TEST_P(Safety, ThreeRunsInOneSecondGetFoldersOfTheirOwn) {
    makeTree("daten");
    e2e::RunExtras extras;
    extras.commandPrefix = e2e::fakeTimePrefix("2024-05-02 10:00:00");
    extras.environment = {{"TZ", "Europe/Berlin"}};
    const std::vector<std::string> args = {at("daten"), at("ziel"), "/Z=5", "/X"};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("run " + std::to_string(n + 1));
        writeFile(host("daten/run.txt"), std::to_string(n));
        e2e::ProcessResult r = run(args, std::nullopt, extras);
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    // Each run takes the first free second from its start; a slow start (Wine on a busy
    // machine) may move a run further on, never into another run's folder.
    const std::vector<std::string> names = archives("ziel");
    ASSERT_EQ(names.size(), 3u);
    if (!isWine()) {
        EXPECT_EQ(names[0], "ARCHIV_20240502_100000_S");
        EXPECT_EQ(names[1], "ARCHIV_20240502_100001");
    }
    // Every run's data is in a folder of its own (under Wine a faster start may take an
    // earlier second than the run before it, as each process's clock starts anew).
    std::vector<std::string> runs;
    for (int n = 0; n < 3; ++n) {
        runs.push_back(readFile(host("ziel/" + names[n] + "/run.txt")));
        EXPECT_TRUE(holdsTree("ziel/" + names[n], "daten"));
    }
    if (!isWine()) {
        EXPECT_EQ(runs, (std::vector<std::string>{"0", "1", "2"}));
    } else {
        std::sort(runs.begin(), runs.end());
        EXPECT_EQ(runs, (std::vector<std::string>{"0", "1", "2"}));
    }
}

// Two sources named Daten: the second goes into Daten_2, with a line, the same on every
// run; a third source that is itself named Daten_2 keeps its name, so the second takes
// Daten_3 instead.
TEST_P(Safety, SourcesWithTheSameNameGetSubfoldersOfTheirOwn) {
    makeTree("c/Daten");
    makeTree("d/Daten");
    makeTree("e/Daten_2");
    const std::string list = host("liste.txt");
    writeFile(list, at("e/Daten_2") + "\n");
    const std::vector<std::string> args = {at("c/Daten"), at("ziel"), option("/Q=", host("d/Daten")),
                                           option("/L=", list), option("/E=", host("fehler.txt")),
                                           "/X"};
    const std::string line = "Quellpfad " + at("d/Daten") +
                             " ... wird im Unterordner Daten_3 gesichert (Name mehrfach vorhanden)\n";
    for (const char* when : {"2007-06-01 22:15:00", "2007-06-02 22:15:00"}) {
        SCOPED_TRACE(when);
        e2e::ProcessResult r = runFrom(when, args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        const std::string archive = "ziel/" + archives("ziel").back();
        EXPECT_TRUE(holdsTree(archive + "/Daten", "c/Daten"));
        EXPECT_TRUE(holdsTree(archive + "/Daten_3", "d/Daten"));
        EXPECT_TRUE(holdsTree(archive + "/Daten_2", "e/Daten_2"));
    }
    EXPECT_NE(e2e::readProgramText(host("fehler.txt")).find(line), std::string::npos);
}

VAULTIX_E2E_FLAVOURS(Safety);

}  // namespace
