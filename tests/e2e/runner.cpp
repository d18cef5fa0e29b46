#include "e2e/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/tempdir.h"

namespace e2e {

std::string normaliseLineEnds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::string readProgramText(const std::string& hostPath) {
    return normaliseLineEnds(readFile(hostPath));
}

namespace {

// What waits in a pipe that never ends: a key and a line's end.
constexpr char kPipeKeys[] = "k\r\n";

// Standard input comes from a file, not a pipe: its shared offset tells afterwards how
// many bytes the program took.
int stdinFile(const std::optional<std::string>& bytes) {
    if (!bytes) return open("/dev/null", O_RDONLY | O_CLOEXEC);
    FILE* f = std::tmpfile();
    if (!f) return -1;
    int fd = dup(fileno(f));
    std::fclose(f);
    if (fd < 0) return -1;
    if (!bytes->empty() && write(fd, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size())) {
        close(fd);
        return -1;
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

ProcessResult runProcessOnce(const ProcessRequest& request) {
    ProcessResult result;
    if (request.argv.empty()) {
        result.err = "runner: no program";
        return result;
    }
    int in = -1;
    int keepOpen = -1;  // the pipe's writer, or the terminal's master side
    if (request.stdinEndlessPipe) {
        int inPipe[2];
        if (pipe2(inPipe, O_CLOEXEC) == 0) {
            in = inPipe[0];
            keepOpen = inPipe[1];
            // Keys waiting in it: a program that reads them (where it must not) is seen
            // by what is gone, instead of only by a hang.
            if (write(keepOpen, kPipeKeys, sizeof kPipeKeys - 1) != sizeof kPipeKeys - 1) {
                close(in);
                in = -1;
            }
        }
    } else if (request.terminalKeyAfter) {
        keepOpen = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (keepOpen >= 0 && grantpt(keepOpen) == 0 && unlockpt(keepOpen) == 0)
            in = open(ptsname(keepOpen), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
        in = stdinFile(request.stdinBytes);
    }
    int outPipe[2], errPipe[2];
    if (in < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = std::string("runner: ") + std::strerror(errno);
        return result;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so a hang can be killed with its children
        dup2(in, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (const auto& [name, value] : request.environment) setenv(name.c_str(), value.c_str(), 1);
        if (!request.workingFolder.empty() && chdir(request.workingFolder.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (const std::string& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "runner: cannot start %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        close(in);
        result.err = "runner: fork failed";
        return result;
    }
    setpgid(pid, pid);
    // The program's end is watched for itself, not only through its output's end: a Wine
    // program that started Wine's server starts its services too, and they and the server
    // keep the program's standard error open for as long as any other Wine program runs
    // (a test beside this one), long after the program has ended.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeoutSeconds);
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {ended, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openCount = 2;
    bool programEnded = false;
    std::optional<std::chrono::steady_clock::time_point> typeKeyAt;
    bool keyTyped = false;
    while (openCount > 0) {
        auto now = std::chrono::steady_clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (left <= 0) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        if (request.terminalKeyAfter && !typeKeyAt &&
            result.out.find(*request.terminalKeyAfter) != std::string::npos)
            typeKeyAt = now + std::chrono::seconds(1);
        if (typeKeyAt) {
            if (now >= *typeKeyAt) {
                // Still running, not yet reaped: it waits for the key.
                siginfo_t info{};
                const bool running =
                    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                    info.si_pid == 0;
                if (!keyTyped) result.waitedForKey = running;
                // A busy Wine may read its console before it has put the terminal into raw
                // mode, where a key waits for the end of its line: while the program still
                // runs, the line is ended a little later.
                const char* key = keyTyped ? "\r" : "k";
                keyTyped = true;
                typeKeyAt = now + std::chrono::seconds(3);
                if (running && write(keepOpen, key, 1) != 1) result.err += "runner: key not typed\n";
            } else {
                auto untilKey = std::chrono::duration_cast<std::chrono::milliseconds>(*typeKeyAt - now)
                                    .count();
                if (untilKey < left) left = untilKey + 1;
            }
        }
        int n = poll(fds, 3, programEnded ? 0 : static_cast<int>(left));
        if (n < 0 && errno != EINTR) break;
        // Ended: what it wrote is in the pipes by now; read to their end or to what is
        // there, whichever comes first.
        if (programEnded && n == 0) break;
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN)) {
            programEnded = true;
            fds[2].fd = -1;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openCount;
            }
        }
    }
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) close(fds[i].fd);
    if (ended >= 0) close(ended);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    off_t offset = lseek(in, 0, SEEK_CUR);
    result.stdinConsumed = (request.stdinBytes && offset > 0) ? static_cast<long>(offset) : 0;
    int left = 0;
    if (request.stdinEndlessPipe && ioctl(in, FIONREAD, &left) == 0)
        result.stdinConsumed = static_cast<long>(sizeof kPipeKeys - 1) - left;
    close(in);
    if (keepOpen >= 0) close(keepOpen);
    return result;
}

}  // namespace

// A run whose program never started is started again, under another process id. The
// faketime wrapper names its semaphore and shared memory after its process id; those of a
// wrapper that was killed stay behind, and a later wrapper that gets the same id fails
// ("sem_open: File exists") before it starts the program. Wine's loader, too, can give up
// before the program runs (exit code 1, nothing on standard output), which the program
// itself never does: every end of it, a refusal included, writes a console line first.
ProcessResult runProcess(const ProcessRequest& request) {
    auto uses = [&](const char* tool) {
        return std::find(request.argv.begin(), request.argv.end(), tool) != request.argv.end();
    };
    for (int attempt = 1;; ++attempt) {
        ProcessResult result = runProcessOnce(request);
        const bool silentFailure = result.exitCode == 1 && result.out.empty();
        // Also behind a prefix of its own (setpriv ... faketime ...).
        const bool wrapperFailed = uses("faketime") && silentFailure &&
                                   result.err.rfind("faketime: ", 0) == 0 &&
                                   result.err.find(": File exists") != std::string::npos;
        const bool loaderFailed = uses("wine") && silentFailure;
        if ((!wrapperFailed && !loaderFailed) || attempt == 5) return result;
        // Said in the test's log, so that a failure that recurs can be told apart.
        std::fprintf(stderr, "runner: started again, the program did not start: %s\n",
                     result.err.c_str());
    }
}

std::vector<std::string> fakeTimePrefix(const std::string& localTime) {
    return {"faketime", "-f", "@" + localTime};
}

std::string wineZPath(const std::string& hostPath) {
    std::string p = hostPath;
    if (!p.empty() && p[0] != '/') p = std::filesystem::absolute(p).string();
    std::string out = "Z:";
    for (char c : p) out += (c == '/') ? '\\' : c;
    return out;
}

static std::string winExe() { return VAULTIX_WIN_EXE; }

void E2ETest::SetUp() {
    if (isWine()) {
        std::error_code ec;
        if (winExe().empty() || !std::filesystem::is_regular_file(winExe(), ec))
            GTEST_SKIP() << "Windows program not built (VAULTIX_WIN_EXE='" << winExe()
                         << "'): the Wine runs are skipped";
    }
}

std::string E2ETest::programPath(const std::string& hostPath) const {
    return isWine() ? wineZPath(hostPath) : hostPath;
}

std::string E2ETest::typedCommandLine(const std::vector<std::string>& args) const {
    if (!isWine()) {
        std::string line = VAULTIX_NATIVE_EXE;
        for (const std::string& a : args) line += " " + a;
        return line;
    }
    std::string line = "\"" + wineZPath(winExe()) + "\"";
    for (const std::string& a : args) {
        const bool quoted = a.empty() || a.find_first_of(" \t") != std::string::npos;
        line += quoted ? " \"" + a + "\"" : " " + a;
    }
    return line;
}

ProcessResult E2ETest::run(const std::vector<std::string>& args,
                           std::optional<std::string> stdinBytes, const RunExtras& extras) {
    ProcessRequest request;
    request.argv = extras.commandPrefix;
    if (isWine()) {
        request.argv.push_back("wine");
        request.argv.push_back(winExe());
        request.environment.push_back({"WINEDEBUG", "-all"});
        // Names reach Wine's file system and command line in UTF-8.
        request.environment.push_back({"LANG", "C.UTF-8"});
        if (!extras.commandPrefix.empty() && extras.commandPrefix[0] == "faketime") {
            // A Wine server started under a faked clock keeps it for every later run;
            // its timers never fire on a clock that stands.
            request.environment.push_back({"FAKETIME_SKIP_CMDS", "wineserver64,wineserver"});
            request.environment.push_back({"FAKETIME_DONT_FAKE_MONOTONIC", "1"});
            // The server, which keeps the real clock, and the program must see one file
            // time: a faked one in the program shifts every time it copies.
            request.environment.push_back({"NO_FAKE_STAT", "1"});
        }
    } else {
        request.argv.push_back(VAULTIX_NATIVE_EXE);
    }
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.stdinBytes = std::move(stdinBytes);
    request.environment.insert(request.environment.end(), extras.environment.begin(),
                            extras.environment.end());
    request.workingFolder = extras.workingFolder;
    request.timeoutSeconds = extras.timeoutSeconds;
    request.stdinEndlessPipe = extras.stdinEndlessPipe;
    request.terminalKeyAfter = extras.terminalKeyAfter;
    ProcessResult result = runProcess(request);
    result.out = normaliseLineEnds(result.out);
    EXPECT_FALSE(result.timedOut) << "the program did not end within " << request.timeoutSeconds
                                  << " s and was killed";
    return result;
}

std::string flavourName(const ::testing::TestParamInfo<Flavour>& info) {
    return info.param == Flavour::Native ? "Native" : "Wine";
}

}  // namespace e2e
