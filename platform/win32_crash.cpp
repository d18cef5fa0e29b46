// The Win32 layer, the end of a process whose thread died: an unhandled exception, a
// stack overflow and std::terminate end the process with exit code 2 instead of a thread
// gone (or a debugger awaited) while the others wait, holding the lock.
#include <windows.h>

#include <exception>

#include "platform/platform.h"

namespace plat {

namespace {

constexpr char kCrashLine[] = "vaultix: Programmfehler, Lauf abgebrochen\r\n";

[[noreturn]] void endAtOnce() {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kCrashLine, sizeof kCrashLine - 1, &written,
              nullptr);
    TerminateProcess(GetCurrentProcess(), 2);
    ExitProcess(2);
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS*) { endAtOnce(); }

// A stack overflow is ended where it is met: what is left of the stack may not take the
// search for a handler that the unhandled filter comes last in.
LONG WINAPI onFirstChance(EXCEPTION_POINTERS* info) {
    if (info && info->ExceptionRecord &&
        info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        endAtOnce();
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void prepareThread() {}

void endProcessOnCrash() {
    std::set_terminate([] { endAtOnce(); });
    AddVectoredExceptionHandler(1, onFirstChance);
    SetUnhandledExceptionFilter(onUnhandled);
}

}  // namespace plat
