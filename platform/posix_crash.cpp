// The OS layer on POSIX, the end of a process whose thread died: the signals of a fatal
// fault (a stack overflow too, handled on a stack of its own) and std::terminate end the
// process with exit code 2 instead of a core dump or a thread gone while others wait.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <exception>

#include "platform/platform.h"

namespace plat {

namespace {

constexpr char kCrashLine[] = "vaultix: Programmfehler, Lauf abgebrochen\n";

// Async-signal-safe: write and _exit only.
[[noreturn]] void endAtOnce() {
    ssize_t written = write(STDERR_FILENO, kCrashLine, sizeof kCrashLine - 1);
    (void)written;
    _exit(2);
}

void onFatalSignal(int) { endAtOnce(); }

// The alternate stack of this thread, given back when the thread ends.
struct AltStack {
    void* memory = nullptr;
    size_t size = 0;
    ~AltStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, size);
    }
};
thread_local AltStack altStack;

}  // namespace

void prepareThread() {
    if (altStack.memory) return;
    const long minimum = sysconf(_SC_SIGSTKSZ);
    size_t size = 64 * 1024;
    if (minimum > 0 && static_cast<size_t>(minimum) > size) size = static_cast<size_t>(minimum);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;  // the signal then ends the process by itself
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, size);
        return;
    }
    altStack.memory = memory;
    altStack.size = size;
}

void endProcessOnCrash() {
    std::set_terminate([] { endAtOnce(); });
    prepareThread();
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

}  // namespace plat
