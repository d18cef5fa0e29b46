// Reading an strace log of a run, to aim an injected fault at one call of it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/runner.h"
#include "support/tempdir.h"

namespace e2e {

inline bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// A run of the program under strace with the given filter options: one copy worker, so
// that the calls come in the walk's order and are counted the same in every run; the
// sanitizers' leak check, which cannot work in a traced process (it would end a clean run
// with exit code 1), off.
inline RunExtras tracedRun(const std::vector<std::string>& straceOptions,
                           const std::string& traceFile = "/dev/null") {
    RunExtras extras;
    extras.commandPrefix = {"strace", "-f", "-qq", "-o", traceFile};
    extras.commandPrefix.insert(extras.commandPrefix.end(), straceOptions.begin(),
                                straceOptions.end());
    const char* asan = std::getenv("ASAN_OPTIONS");
    extras.environment = {{"VAULTIX_WORKERS", "1"},
                          {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    return extras;
}

// The calls that last described an entry by its name alone (statx, and the older
// newfstatat that a failed statx leads to): their numbers among the calls of their kind,
// 0 where there is none. A trace of statx and newfstatat, as "-e trace=statx,newfstatat"
// writes it.
struct DescriptionCalls {
    int statx = 0;
    int fstatat = 0;  // the fallback's number, should the statx fail

    // The strace options that make both fail (EIO) in a run of the same calls.
    std::vector<std::string> failing() const {
        return {"-e", "trace=statx,newfstatat", "-e",
                "inject=statx:error=EIO:when=" + std::to_string(statx), "-e",
                "inject=newfstatat:error=EIO:when=" + std::to_string(fstatat)};
    }
};
inline DescriptionCalls lastDescriptionOf(const std::string& traceFile, const std::string& name) {
    std::ifstream in(traceFile);
    std::string line;
    int statx = 0, fstatat = 0;
    DescriptionCalls found;
    const std::string mark = "\"" + name + "\", AT_STATX_SYNC_AS_STAT|AT_SYMLINK_NOFOLLOW";
    while (std::getline(in, line)) {
        if (line.find("newfstatat(") != std::string::npos) ++fstatat;
        if (line.find("statx(") == std::string::npos) continue;
        ++statx;
        if (line.find(mark) != std::string::npos) found = {statx, fstatat + 1};
    }
    return found;
}

// The native program under strace, one copy worker, stopped (SIGSTOP) right after its call
// number `nth` of `syscall` has returned; `meanwhile` acts while it stands, then it goes
// on. The exit code (-1: killed, after two minutes at most); its console text in out.
inline int runStoppedAfterCall(const std::vector<std::string>& args, const std::string& syscall,
                               int nth, const std::string& trace,
                               const std::function<void()>& meanwhile, std::string& out) {
    const std::string outFile = trace + ".out";
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=" + syscall,
                                     "-e",
                                     "inject=" + syscall + ":signal=STOP:when=" + std::to_string(nth),
                                     "--", VAULTIX_NATIVE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t strace = fork();
    if (strace == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(o, 1);
        setenv("VAULTIX_WORKERS", "1", 1);
        // The leak check cannot work under a tracer and would end a sanitized run with 1.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        std::vector<char*> a;
        for (std::string& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    // strace writes the line once the program stands; its number is the program's.
    pid_t stopped = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (stopped == 0 && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);)
            if (line.find("--- stopped by SIGSTOP ---") != std::string::npos)
                stopped = static_cast<pid_t>(std::atol(line.c_str()));
        if (stopped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(stopped, 0) << "the run was not stopped";
    if (stopped != 0) {
        meanwhile();
        kill(stopped, SIGCONT);
    } else {
        kill(strace, SIGKILL);
    }
    int status = 0;
    waitpid(strace, &status, 0);
    out = readFile(outFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace e2e
