// The OS layer on POSIX, stable storage: what a run wrote reaches the disk before the
// run declares it whole.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/posix_internal.h"

namespace plat {

namespace {
// The target's file system, held from the start of the run: syncfs then also reports a
// write-back failure that happened before the flush, since this was opened.
std::atomic<int> heldFileSystem{-1};
}  // namespace

void prepareFlush(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const int previous = heldFileSystem.exchange(fd);
    if (previous >= 0) close(previous);
}

// syncfs at the end takes every file of the file system at once.
bool flushCompletedFile(const File&) { return true; }

bool flushWritten(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // One call for the data and names of the whole file system; far cheaper than an fsync
    // of each file and folder. The held descriptor of the same file system also hears of
    // a failure that the write-back met earlier in the run.
    bool synced = syncfs(fd) == 0;
    close(fd);
    const int held = heldFileSystem.load();
    if (synced && held >= 0) synced = syncfs(held) == 0;
    return synced;
}

namespace {
// Between two flushes ahead: the data of the pause is what the final flush still waits for.
constexpr std::chrono::milliseconds kFlushAheadPause{50};
struct FlushAhead {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    ~FlushAhead();  // a process that ends while it runs ends it first
};
FlushAhead ahead;
}  // namespace

void startFlushingAhead(const char* folder) {
    if (ahead.thread.joinable()) return;
    // A descriptor of its own: syncfs reports a write-back failure once to each open
    // file, and the final flush's descriptor must still hear of it.
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ahead.stop = false;
    try {
        ahead.thread = std::thread([fd] {
            prepareThread();
            std::unique_lock<std::mutex> lock(ahead.mutex);
            while (!ahead.stop) {
                lock.unlock();
                syncfs(fd);
                lock.lock();
                ahead.wake.wait_for(lock, kFlushAheadPause, [] { return ahead.stop; });
            }
            close(fd);
        });
    } catch (...) {
        close(fd);  // no thread: the final flush does it all
    }
}

void stopFlushingAhead() {
    if (!ahead.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(ahead.mutex);
        ahead.stop = true;
    }
    ahead.wake.notify_all();
    ahead.thread.join();
}

namespace {
FlushAhead::~FlushAhead() { stopFlushingAhead(); }
}  // namespace

bool flushWrittenIn(HeldFolder folder) {
    if (!folder) return false;
    bool synced = syncfs(folder->fd) == 0;
    const int held = heldFileSystem.load();
    if (synced && held >= 0) synced = syncfs(held) == 0;
    return synced;
}

}  // namespace plat
