// A run as root into a target that another account can write to: that account (nobody,
// through setpriv) lays links and folders in the run's way. Whatever it aims at stays as
// it was, and the backup is complete or its failure is reported.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "e2e/promise.h"
#include "e2e/trace.h"

namespace {

constexpr uid_t kNobody = 65534;

class Attacks : public e2e::SourceTargetTest {
protected:
    std::string secret;  // a root-only file the attacker aims at
    std::string vault;   // a root-only folder the attacker aims at

    void SetUp() override {
        SourceTargetTest::SetUp();
        if (IsSkipped()) return;
        if (geteuid() != 0) GTEST_SKIP() << "the attacker is another account: needs root";
        writeFile(src + "/a.txt", "a");
        writeFile(src + "/sub/b.txt", "b");
        secret = host("secret");
        writeFile(secret, "root:geheim\n");
        chmod(secret.c_str(), 0600);
        vault = host("vault");
        makeDirs(vault);
        chmod(vault.c_str(), 0700);
        // The attacker reaches the target and may write there; nothing else of the work
        // folder is theirs.
        chmod(work.path().c_str(), 0755);
        chmod(target.c_str(), 0777);
    }

    // An empty target that the attacker may write to.
    void freshTarget() const {
        removeAll(target);
        makeDirs(target);
        chmod(target.c_str(), 0777);
    }

    // Runs a command as the attacker; true when it succeeded.
    bool asNobody(const std::vector<std::string>& command) const {
        e2e::ProcessRequest request;
        request.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        request.argv.insert(request.argv.end(), command.begin(), command.end());
        e2e::ProcessResult r = e2e::runProcess(request);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.exitCode == 0;
    }

    struct Aimed {
        std::string content;
        struct stat st;
    };
    static Aimed look(const std::string& path) {
        Aimed a{};
        lstat(path.c_str(), &a.st);
        if (S_ISREG(a.st.st_mode)) a.content = readFile(path);
        return a;
    }
    static void expectUnchanged(const Aimed& before, const std::string& path) {
        Aimed after = look(path);
        EXPECT_EQ(after.content, before.content) << path;
        EXPECT_EQ(after.st.st_mode, before.st.st_mode) << path;
        EXPECT_EQ(after.st.st_uid, before.st.st_uid) << path;
        EXPECT_EQ(after.st.st_gid, before.st.st_gid) << path;
        EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec) << path;
        EXPECT_EQ(after.st.st_nlink, before.st.st_nlink) << path;
    }
};

// The error file named in the target: the attacker has put a link of that name there,
// in the target itself or as a folder on the way, aimed at a root-only file. The run
// never appends to that file: a FEHLER line on the console and exit code 2, and the
// backup itself complete.
TEST_P(Attacks, ErrorFileThroughALinkOfAnotherUser) {
    if (isWine()) GTEST_SKIP() << "accounts are a POSIX matter here";
    struct Case {
        const char* what;
        std::string errorFileRel;  // below the target
        std::function<bool()> lay;
        std::string line = " wird nicht beschrieben (fremder Verweis oder weiterer Name einer "
                           "Datei)";
    };
    const Case cases[] = {
        {"link at the error file's name", "err.txt",
         [&] { return asNobody({"ln", "-s", secret, target + "/err.txt"}); }},
        {"link as a folder on the way", "logs/err.txt",
         [&] {
             writeFile(vault + "/err.txt", "");
             return asNobody({"ln", "-s", vault, target + "/logs"});
         }},
        {"link to a link", "err.txt",
         [&] {
             return asNobody({"ln", "-s", secret, target + "/hop"}) &&
                    asNobody({"ln", "-s", "hop", target + "/err.txt"});
         }},
        {"a pipe without a reader, that would hold the run", "err.txt",
         [&] { return asNobody({"mkfifo", target + "/err.txt"}); },
         " kann nicht geschrieben werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshTarget();
        writeFile(vault + "/err.txt", "");
        const Aimed secretBefore = look(secret), vaultBefore = look(vault + "/err.txt");
        ASSERT_TRUE(c.lay());
        const std::string errorFile = target + "/" + c.errorFileRel;
        auto r = run({programPath(src), programPath(target), option("/E=", errorFile), "/X"},
                     std::nullopt, withTimeout(60));
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_TRUE(hasLine(r.out, "FEHLER: Fehler-Datei " + programPath(errorFile) + c.line))
            << r.out;
        expectUnchanged(secretBefore, secret);
        expectUnchanged(vaultBefore, vault + "/err.txt");
        std::string archive = newArchive(target);
        ASSERT_FALSE(archive.empty()) << r.out;
        EXPECT_EQ(readFile(archive + "/a.txt"), "a");
        EXPECT_EQ(readFile(archive + "/sub/b.txt"), "b");
    }
}

// The run user's own link to its error file: POSIX follows it (a folder nobody else can
// write to holds it, or the run made it); Windows follows no link at the error file's
// name, whoever made it.
TEST_P(Attacks, ErrorFileThroughTheRunUsersOwnLink) {
    const std::string logs = host("logs");
    makeDirs(logs);
    writeFile(logs + "/vaultix.log", "earlier\n");
    ASSERT_EQ(symlink((logs + "/vaultix.log").c_str(), (target + "/err.txt").c_str()), 0);
    auto r = run({programPath(src), programPath(target), option("/E=", target + "/err.txt"), "/X"});
    const std::string log = readFile(logs + "/vaultix.log");
    EXPECT_EQ(log.rfind("earlier\n", 0), 0u);
    if (isWine()) {
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_EQ(log, "earlier\n");
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(log.find("Ende der Datensicherung"), std::string::npos) << log;
    }
}

// A run as root says at the start when others can write to its target or to the folder
// of its error file; the line is no failure.
TEST_P(Attacks, WarningForAFolderOthersCanWriteTo) {
    struct Case {
        const char* what;
        mode_t targetMode;
        uid_t targetOwner;
        mode_t logsMode;
        bool targetLine, errorFileLine;
        bool wine;  // Wine makes a folder's access list from its bits for all only
    };
    const Case cases[] = {
        {"both the root's own", 0755, 0, 0755, false, false, true},
        {"target writable by all", 0777, 0, 0755, true, false, true},
        {"target like /tmp", 01777, 0, 0755, true, false, true},
        {"target writable by its group", 0775, 0, 0755, true, false, false},
        {"target owned by another account", 0755, kNobody, 0755, true, false, false},
        {"error file's folder writable by all", 0755, 0, 0777, false, true, true},
    };
    const std::string logs = host("logs");
    for (const Case& c : cases) {
        if (isWine() && !c.wine) continue;
        SCOPED_TRACE(c.what);
        removeAll(target);
        removeAll(logs);
        makeDirs(target);
        makeDirs(logs);
        chmod(target.c_str(), c.targetMode);
        ASSERT_EQ(chown(target.c_str(), c.targetOwner, 0), 0);
        chmod(logs.c_str(), c.logsMode);
        auto r = run({programPath(src), programPath(target), option("/E=", logs + "/err.txt"), "/X"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string targetLine =
            "Zielpfad " + programPath(target) + " ... Hinweis (andere Benutzer koennen dort schreiben)";
        const std::string errorFileLine = "Fehler-Datei " + programPath(logs + "/err.txt") +
                                          " ... Hinweis (andere Benutzer koennen in ihrem Ordner "
                                          "schreiben)";
        EXPECT_EQ(hasLine(r.out, targetLine), c.targetLine) << r.out;
        EXPECT_EQ(hasLine(r.out, errorFileLine), c.errorFileLine) << r.out;
        EXPECT_EQ(hasLine(e2e::readProgramText(logs + "/err.txt"), targetLine), c.targetLine);
    }
}

// The names in a folder, sorted: what a run added to a folder it must not touch.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A kept copy's destination laid by the attacker: a link where a folder of SICHER or
// WOCHEN, or a folder inside a kept copy, is to be. The run names the link and never
// enters it: the root-only folder it points to keeps its owner, mode and content, the
// original whose copy is incomplete stays, and the new backup is complete.
// Windows enters no junction or symbolic link as a destination, whoever made it: under
// Wine the test lays them itself.
TEST_P(Attacks, KeptCopyDestinationThroughALinkOfAnotherUser) {
    // The attacker's hand: another account natively, the test itself under Wine.
    auto lay = [&](const std::vector<std::string>& command) {
        if (!isWine()) return asNobody(command);
        e2e::ProcessRequest request;
        request.argv = command;
        return e2e::runProcess(request).exitCode == 0;
    };
    const std::string permanent = "ARCHIV_20200101_120000_S";
    const std::string sunday = "ARCHIV_20070624_230000";
    struct Case {
        const char* what;
        std::string archive;                // an earlier run's folder, copied by this run
        // Folders the attacker makes (below the target); "+" behind a name: it holds the
        // unfinished mark, as a stopped copy leaves it, that the run completes.
        std::vector<std::string> laidDirs;
        std::string link;  // the attacker's link to the vault (below the target)
        std::vector<std::string> options;
        const char* monday = nullptr;  // the run's local time (the classic scheme's week)
    };
    const Case cases[] = {
        {"SICHER a link", permanent, {}, "SICHER", {"/Z=1", "/S"}},
        {"the kept copy's own folder in SICHER a link", permanent, {"SICHER"},
         "SICHER/" + permanent, {"/Z=1", "/S"}},
        {"a folder inside a kept copy in SICHER a link", permanent,
         {"SICHER", "SICHER/" + permanent}, "SICHER/" + permanent + "/sub", {"/Z=1", "/S"}},
        {"WOCHEN a link", sunday, {}, "WOCHEN", {"/K"}, "2007-06-25 23:00:00"},
        {"a folder inside a kept copy in WOCHEN a link", sunday,
         {"WOCHEN", "WOCHEN/" + sunday + "+"}, "WOCHEN/" + sunday + "/sub", {"/K"},
         "2007-06-25 23:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshTarget();
        // The earlier backup, as a run made it: its folder "sub" another account's, 0755.
        const std::string archive = target + "/" + c.archive;
        writeFile(archive + "/a.txt", "a");
        writeFile(archive + "/sub/b.txt", "b");
        if (!isWine()) {
            ASSERT_EQ(chown((archive + "/sub").c_str(), kNobody, kNobody), 0);
        }
        chmod((archive + "/sub").c_str(), 0755);
        for (std::string dir : c.laidDirs) {
            const bool marked = dir.back() == '+';
            if (marked) dir.pop_back();
            ASSERT_TRUE(lay({"mkdir", target + "/" + dir}));
            if (marked) {
                ASSERT_TRUE(lay({"touch", target + "/" + dir + "/~vaultix~unfertig~.txt"}));
            }
        }
        ASSERT_TRUE(lay({"ln", "-s", vault, target + "/" + c.link}));
        const Aimed vaultBefore = look(vault);
        const std::vector<std::string> before = archivesIn(target);

        std::vector<std::string> args{programPath(src), programPath(target)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        e2e::RunExtras extras = withTimeout(60);
        if (c.monday) {
            extras.environment = {{"TZ", "Europe/Berlin"}};
            extras.commandPrefix = e2e::fakeTimePrefix(c.monday);
        }
        auto r = run(args, std::nullopt, extras);
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_TRUE(hasLine(r.out, programPath(target + "/" + c.link) +
                                       " ... FEHLER (Verknuepfung oder kein Verzeichnis, wird "
                                       "nicht beschrieben)"))
            << r.out;
        expectUnchanged(vaultBefore, vault);
        EXPECT_EQ(namesIn(vault), std::vector<std::string>{}) << r.out;
        EXPECT_TRUE(std::filesystem::is_directory(archive)) << "its copy is incomplete\n" << r.out;
        const std::string made = newArchive(target, before);
        ASSERT_FALSE(made.empty()) << r.out;
        EXPECT_EQ(readFile(made + "/a.txt"), "a");
        EXPECT_EQ(readFile(made + "/sub/b.txt"), "b");
    }
}

// Runs the native program with its console a pipe of one page and calls `meanwhile` once
// the output holds `text`: the run can write little beyond it, and so cannot end, before
// meanwhile has done its part. The exit code (-1: killed, after two minutes at most).
int runHeldAtText(const std::vector<std::string>& args, const std::string& text,
                  const std::function<void(const std::string& out)>& meanwhile,
                  std::string& out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    fcntl(fds[0], F_SETPIPE_SZ, 4096);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<char*> argv{const_cast<char*>(VAULTIX_NATIVE_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    bool met = false;
    char chunk[256];
    for (pollfd p{fds[0], POLLIN, 0}; pid > 0 && poll(&p, 1, 120000) > 0;) {
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
        if (!met && out.find(text) != std::string::npos) {
            met = true;
            meanwhile(out);
        }
    }
    close(fds[0]);
    if (pid <= 0) return -1;
    kill(pid, SIGKILL);  // only where it hangs: an ended run has closed the pipe
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(met) << out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The new archive folder, while the run fills it, moved aside by the attacker, and its
// name laid anew: as a link to a root-only file, or as a folder of the attacker's own
// with an unfinished mark in it. The run copies into the folder it made and gives that one
// its mode; what stands under its name by then stays as the attacker laid it. The moved
// folder is no backup under the name: the run says so, and it stays marked. (Its console
// a pipe the test stops reading at the new folder's line: the run cannot pass its copy
// before the name is laid.)
TEST_P(Attacks, ArchiveFolderNameRelaidWhileTheRunFillsIt) {
    if (isWine()) GTEST_SKIP() << "accounts are a POSIX matter here";
    // Enough lines after the new folder's one that the run waits for the test to read.
    for (int i = 0; i < 300; ++i)
        writeFile(src + "/datei_mit_einem_recht_langen_namen_" + std::to_string(i) + ".txt", "x");
    const std::string mail = host("mail");
    writeFile(mail + "/m.txt", "m");
    struct Case {
        const char* what;
        bool twoSources;  // the folder then takes the usual mode of a new folder at the end
        bool laidFolder;  // else a link to the secret
    };
    const Case cases[] = {
        {"a link to a root-only file, two sources", true, false},
        {"a link to a root-only file, one source", false, false},
        {"a folder of the attacker's own with a mark", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshTarget();
        const Aimed secretBefore = look(secret);
        std::vector<std::string> args{programPath(src), programPath(target)};
        if (c.twoSources) args.push_back(option("/Q=", mail));
        args.push_back("/X");
        const std::string lead = "Archivordner " + target + "/";
        std::string name;
        std::string out;
        mode_t laidMode = 0;
        const int code = runHeldAtText(args, " neu erstellt\n", [&](const std::string& sofar) {
            const size_t at = sofar.find(lead) + lead.size();
            name = sofar.substr(at, sofar.find(' ', at) - at);
            const std::string laid = target + "/" + name;
            ASSERT_TRUE(asNobody({"mv", laid, target + "/versteckt"}));
            if (c.laidFolder) {
                ASSERT_TRUE(asNobody({"mkdir", laid}));
                ASSERT_TRUE(asNobody({"touch", laid + "/~vaultix~unfertig~.txt"}));
                struct stat st {};
                lstat(laid.c_str(), &st);
                laidMode = st.st_mode & 07777;
            } else {
                ASSERT_TRUE(asNobody({"ln", "-s", secret, laid}));
            }
        }, out);
        ASSERT_FALSE(name.empty()) << out;
        expectUnchanged(secretBefore, secret);
        const std::string laid = target + "/" + name;
        if (c.laidFolder) {
            EXPECT_EQ(namesIn(laid), std::vector<std::string>{"~vaultix~unfertig~.txt"}) << out;
            struct stat st {};
            lstat(laid.c_str(), &st);
            EXPECT_EQ(st.st_uid, kNobody);
            EXPECT_EQ(st.st_mode & 07777, laidMode) << "as the attacker made it";
        } else {
            EXPECT_TRUE(std::filesystem::is_symlink(laid));
        }
        EXPECT_TRUE(hasLine(out, "Archivordner " + laid +
                                     " ... FEHLER (wurde waehrend der Datensicherung verschoben "
                                     "oder ersetzt, bleibt als unvollstaendig markiert)"))
            << out;
        // The copy is where the run made it.
        const std::string made = target + "/versteckt";
        EXPECT_TRUE(exists(made + "/~vaultix~unfertig~.txt")) << out;
        const std::string copied = c.twoSources ? made + "/src" : made;
        EXPECT_EQ(readFile(copied + "/a.txt"), "a") << out;
        EXPECT_EQ(readFile(copied + "/sub/b.txt"), "b");
        EXPECT_EQ(readFile(copied + "/datei_mit_einem_recht_langen_namen_299.txt"), "x");
        if (c.twoSources) {
            EXPECT_EQ(readFile(made + "/mail/m.txt"), "m") << out;
        }
        EXPECT_EQ(code, 2) << out;
    }
}

// The native program under strace, one copy worker, so that its calls come in the walk's
// order: the number of its first write whose text begins with `text`; 0 when none does.
int writeNumberOf(const std::vector<std::string>& args, const std::string& text,
                  const std::string& trace) {
    e2e::ProcessRequest request;
    request.argv = {"strace", "-f", "-qq", "-s", "4096", "-o", trace, "-e", "trace=write", "--",
                    VAULTIX_NATIVE_EXE};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.environment = {{"VAULTIX_WORKERS", "1"}};
    e2e::runProcess(request);
    std::ifstream in(trace);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" write(") == std::string::npos) continue;
        ++n;
        if (line.find("write(1, \"" + text) != std::string::npos) return n;
    }
    return 0;
}

// The same run stopped (SIGSTOP) right after its write number `nth`; `meanwhile` acts while
// it stands, then it goes on. The exit code (-1: killed, after two minutes at most).
int runStoppedAfterWrite(const std::vector<std::string>& args, int nth, const std::string& trace,
                         const std::function<void()>& meanwhile, std::string& out) {
    return e2e::runStoppedAfterCall(args, "write", nth, trace, meanwhile, out);
}

// A kept copy's folder in a SICHER that the attacker made, moved aside by the attacker
// while the run is about to fill it, and a folder of the attacker's own laid under its
// name. The run copies into the folder it made and marked; the attacker's folder gets
// nothing. Nothing under the name is the permanent copy: the run says so, and the marked
// archive folder stays. (The run stopped right after it has reported the kept copy's
// folder as made, before its copy begins.)
TEST_P(Attacks, KeptCopyFolderRelaidBeforeTheRunFillsIt) {
    if (isWine()) GTEST_SKIP() << "accounts are a POSIX matter here";
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    const std::string permanent = "ARCHIV_20200101_120000_S";
    const std::string archive = target + "/" + permanent;
    const std::string kept = target + "/SICHER/" + permanent;
    auto lay = [&] {
        freshTarget();
        writeFile(archive + "/a.txt", "a");
        writeFile(archive + "/sub/b.txt", "b");
        ASSERT_TRUE(asNobody({"mkdir", target + "/SICHER"}));
    };
    const std::vector<std::string> args{src, target, "/Z=1", "/S", "/X"};
    lay();
    const int nth = writeNumberOf(args, kept + " ... Verzeichnis neu erstellt", host("trace1"));
    ASSERT_GT(nth, 0) << "the kept copy's folder was not reported as made";

    lay();
    std::string out;
    const int code = runStoppedAfterWrite(args, nth, host("trace2"), [&] {
        ASSERT_TRUE(asNobody({"mv", kept, target + "/SICHER/versteckt"}));
        ASSERT_TRUE(asNobody({"mkdir", kept}));
    }, out);
    EXPECT_EQ(namesIn(kept), std::vector<std::string>{}) << out;
    struct stat st {};
    lstat(kept.c_str(), &st);
    EXPECT_EQ(st.st_uid, kNobody) << "as the attacker made it";
    EXPECT_TRUE(hasLine(out, kept + " ... FEHLER (wurde waehrend der Datensicherung verschoben "
                                    "oder ersetzt, bleibt als unvollstaendig markiert)"))
        << out;
    EXPECT_EQ(readFile(archive + "/sub/b.txt"), "b") << "its only whole copy stays\n" << out;
    const std::string made = target + "/SICHER/versteckt";
    EXPECT_EQ(readFile(made + "/sub/b.txt"), "b") << out;
    EXPECT_TRUE(exists(made + "/~vaultix~unfertig~.txt"));
    EXPECT_EQ(code, 2) << out;
}

VAULTIX_E2E_FLAVOURS(Attacks);

}  // namespace
