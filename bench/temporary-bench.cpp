// How a copied file should come by its name, measured alone: written under a temporary
// name and renamed (what the copy does), or written as a nameless file (O_TMPFILE) and
// given its name by linkat once whole, through /proc or, for root, by its descriptor.
// Files of 4 KB in folders of 100, mode and times set as a copy sets them.
// Usage: temporary-bench FOLDER FILES REPETITIONS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each value is tried in the order of ways[] in main, and times[w] holds the results for ways[w].
enum class Way { Rename, TmpfileProc, TmpfileEmptyPath };

// Creates datei_INDEX in the open folder and returns false at the first failing step, leaving
// errno for the perror in runOnce. Rename writes under the ~tmp~ name and renames it with
// RENAME_NOREPLACE, so an existing name makes it fail. The two O_TMPFILE ways write a nameless
// file and link it into place while it is still open.
bool writeOne(int folder, int index, Way way, const std::vector<char>& content) {
    const std::string name = "datei_" + std::to_string(index);
    // The access time and the modification time get the same fixed value.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    int fd;
    const std::string temporary = "~tmp~" + name;
    if (way == Way::Rename)
        fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
    else
        fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as a failure.
    bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ok = ok && fchmod(fd, 0644) == 0 && futimens(fd, times) == 0;
    if (way == Way::Rename) {
        // close comes first, so it runs even when an earlier step failed.
        ok = close(fd) == 0 && ok;
        return ok && renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (way == Way::TmpfileProc) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // Linking the /proc/self/fd entry with AT_SYMLINK_FOLLOW names the open file itself, and
        // this does not need root.
        ok = ok && linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    } else {
        // main runs this way only for an effective user id of 0.
        ok = ok && linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
    }
    // The descriptor is closed whether or not the link succeeded.
    return close(fd) == 0 && ok;
}

// Removing and remaking root happen before the clock starts, so only the folder creation and the
// file writes are timed.
double runOnce(const std::string& root, int files, Way way, const std::vector<char>& content) {
    std::system(("rm -rf '" + root + "'").c_str());
    mkdir(root.c_str(), 0755);
    const auto start = std::chrono::steady_clock::now();
    int folder = -1;
    for (int i = 0; i < files; ++i) {
        // A new folder starts every 100 files: 250 files give ordner_0 to ordner_2, and the last
        // one holds 50.
        if (i % 100 == 0) {
            if (folder >= 0) close(folder);
            const std::string sub = root + "/ordner_" + std::to_string(i / 100);
            mkdir(sub.c_str(), 0700);
            folder = open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // Any failed file ends the whole program with status 1.
        if (!writeOne(folder, i, way, content)) {
            std::perror("write");
            std::exit(1);
        }
    }
    if (folder >= 0) close(folder);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "Usage: %s FOLDER FILES REPETITIONS\n", argv[0]);
        return 1;
    }
    // Everything happens under FOLDER/ziel, which is deleted before each run and at the end.
    const std::string root = std::string(argv[1]) + "/ziel";
    const int files = std::atoi(argv[2]);
    const int reps = std::atoi(argv[3]);
    const std::vector<char> content(4096, 'x');
    const struct {
        const char* what;
        Way way;
    } ways[] = {{"temporary + rename", Way::Rename},
                {"O_TMPFILE + linkat /proc", Way::TmpfileProc},
                {"O_TMPFILE + linkat AT_EMPTY_PATH", Way::TmpfileEmptyPath}};
    std::vector<std::vector<double>> times(3);
    // The ways alternate within each repetition instead of running one after the other.
    for (int r = 0; r < reps; ++r)
        for (int w = 0; w < 3; ++w) {
            // Without root, this way is skipped and times[2] stays empty.
            if (ways[w].way == Way::TmpfileEmptyPath && geteuid() != 0) continue;
            times[w].push_back(runOnce(root, files, ways[w].way, content));
        }
    // The base is the median time of the rename way. For an even count the upper middle value is
    // used: with 4 runs, index 2.
    const double base = [&] {
        std::sort(times[0].begin(), times[0].end());
        return times[0][times[0].size() / 2];
    }();
    for (int w = 0; w < 3; ++w) {
        // A way that never ran prints no line.
        if (times[w].empty()) continue;
        std::sort(times[w].begin(), times[w].end());
        const double median = times[w][times[w].size() / 2];
        // The ratio is against the rename way, and the last figure is the time per file: a 0.5 s
        // median for 1000 files gives 500 us.
        std::printf("%-34s %8.3f s  %5.2f x  (%.1f us a file)\n", ways[w].what, median,
                    median / base, median * 1e6 / files);
    }
    std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
