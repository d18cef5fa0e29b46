// The file a run is writing at this moment below a folder: under its temporary's name, or,
// made without a name (Linux), through the run's open descriptor of it in /proc. For the
// scenarios that stop or disturb a run in the middle of a file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace e2e {

// "~vaultix~kopie~.tmp", "~vaultix~kopie~3.tmp": the temporary of whichever copy runs.
inline bool isTemporaryName(const std::string& name) {
    return name.rfind("~vaultix~kopie~", 0) == 0 && name.size() >= 19 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// A path that reaches the file being written below folder (its temporary, or
// /proc/PID/fd/N for a file without a name) of at least minSize bytes; empty when there
// is none. pid: the run's process where it is known (0: every process is looked at, which
// takes long enough to miss a short copy).
inline std::string fileInFlight(const std::string& folder, std::uintmax_t minSize = 0,
                                pid_t pid = 0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!isTemporaryName(it->path().filename().string())) continue;
        std::error_code sizeError;
        if (fs::file_size(it->path(), sizeError) >= minSize && !sizeError)
            return it->path().string();
    }
    // A file without a name shows in /proc as "FOLDER/#INODE (deleted)".
    const std::string prefix = fs::weakly_canonical(folder, ec).string() + "/";
    const std::string tail = " (deleted)";
    const auto inProcess = [&](const fs::path& process) -> std::string {
        std::error_code fdError;
        for (auto fd = fs::directory_iterator(process / "fd", fdError);
             !fdError && fd != fs::directory_iterator(); fd.increment(fdError)) {
            char target[4096];
            const ssize_t n = readlink(fd->path().c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string to(target, static_cast<size_t>(n));
            if (to.rfind(prefix, 0) != 0 || to.size() < tail.size() ||
                to.compare(to.size() - tail.size(), tail.size(), tail) != 0 ||
                to.find("/#", prefix.size() - 1) == std::string::npos)
                continue;
            std::error_code sizeError;
            if (fs::file_size(fd->path(), sizeError) >= minSize && !sizeError)
                return fd->path().string();
        }
        return std::string();
    };
    if (pid != 0) return inProcess(fs::path("/proc") / std::to_string(pid));
    for (auto process = fs::directory_iterator("/proc", ec);
         !ec && process != fs::directory_iterator(); process.increment(ec)) {
        const std::string name = process->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string found = inProcess(process->path());
        if (!found.empty()) return found;
    }
    return std::string();
}

}  // namespace e2e
