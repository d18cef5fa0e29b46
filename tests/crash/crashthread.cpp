// A program that dies on a worker thread, for the end-to-end test that no run hangs: the
// crash handling set up as the program sets it up, the lock of a target taken as a run
// takes it, then a worker that overflows its stack, throws without a catch, or writes
// through a null pointer.
// Usage: crashthread stack|throw|null <target folder>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "fs/paths.h"
#include "names/workfiles.h"
#include "platform/platform.h"

namespace {

volatile int depthNeeded = 1 << 30;
volatile int* volatile nowhere = nullptr;

// Deep enough to exhaust any stack: each call keeps a kilobyte and adds to its result
// after the next call returns, so it is neither a loop nor a tail call.
__attribute__((noinline)) int deeper(int n) {
    volatile char room[1024];
    room[0] = static_cast<char>(n);
    if (n >= depthNeeded) return room[0];
    return deeper(n + 1) + room[0];
}

}  // namespace

int main(int argc, char** argv) {
    plat::endProcessOnCrash();
    if (argc != 3) return 1;
    const std::string mode = argv[1];
    plat::FileLock lock = nullptr;
    if (plat::lockFile(joinPath(argv[2], kLockFileName).c_str(), lock) !=
        plat::LockResult::Taken)
        return 1;
    std::thread worker([&mode] {
        plat::prepareThread();
        if (mode == "stack") std::printf("%d\n", deeper(0));
        if (mode == "throw") throw std::runtime_error("unerwartet");
        if (mode == "null") *nowhere = 1;
    });
    worker.join();
    // The worker lived: a mode the test does not know.
    plat::unlockFile(lock);
    return 3;
}
