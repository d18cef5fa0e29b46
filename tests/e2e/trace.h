// Reading an strace log of a run, to aim an injected fault at one call of it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/runner.h"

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

}  // namespace e2e
