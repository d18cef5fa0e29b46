// The Windows helper that holds files or folders open without sharing, started under
// Wine; they stay locked until release(). Shared by the scenarios that need a source
// entry the Windows program cannot open.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class HeldFile {
public:
    explicit HeldFile(const std::string& windowsPath)
        : HeldFile(std::vector<std::string>{windowsPath}) {}

    explicit HeldFile(const std::vector<std::string>& windowsPaths) {
        namespace fs = std::filesystem;
        std::string exe = fs::path(VAULTIX_WIN_EXE).parent_path().string() + "/holdfile.exe";
        std::error_code ec;
        if (!fs::is_regular_file(exe, ec)) {
            problem_ = "holdfile.exe is not built beside " + std::string(VAULTIX_WIN_EXE);
            return;
        }
        int in[2], out[2];
        // Close-on-exec, so that no later child keeps the helper's input open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            problem_ = "no pipe";
            return;
        }
        std::vector<std::string> argv{"wine", exe};
        argv.insert(argv.end(), windowsPaths.begin(), windowsPaths.end());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            setenv("WINEDEBUG", "-all", 1);
            execvp("wine", args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        // Wine may take a while to start; an answer that does not come is a skip.
        std::string answer;
        pollfd p{out[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (answer.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            if (poll(&p, 1, 1000) <= 0) continue;
            char buffer[256];
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0) break;
            answer.append(buffer, static_cast<size_t>(got));
        }
        close(out[0]);
        if (answer.rfind("ready", 0) != 0) problem_ = "holdfile did not hold the file: " + answer;
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { release(); }

    const std::string& problem() const { return problem_; }

    void release() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        if (pid_ <= 0) return;
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::string problem_;
};

}  // namespace e2e
