#include "support/tempdir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace fs = std::filesystem;

// The program's texts are UTF-8; on Windows a narrow path would be read in the ANSI code
// page, so the tests' own file work goes through the UTF-8 form of the path.
fs::path fsPath(const std::string& path) {
#ifdef _WIN32
    std::u8string text(path.begin(), path.end());
    // Deep trees go past MAX_PATH: the system takes them in the "\\?\" form.
    if (path.size() >= 240 && path.size() > 2 && path[1] == ':' && path[2] == '\\')
        text = u8"\\\\?\\" + text;
    return fs::path(text);
#else
    return fs::path(path);
#endif
}

std::string textOf(const fs::path& path) {
#ifdef _WIN32
    // u8string gives the name back in UTF-8, the same form fsPath takes, so names read from a
    // folder match the tests' own texts.
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

#ifndef _WIN32
namespace {
// A path of PATH_MAX bytes or more cannot be named in one text: it is reached one
// component at a time from an open folder. Returns the folder of the last component
// (the caller closes it) and its name; -1 when a folder is missing.
int openParentOf(const std::string& path, std::string& name, bool create) {
    // A path starting with '/' is walked from the root; any other path is walked from the current
    // folder.
    int fd = open(path.rfind('/', 0) == 0 ? "/" : ".", O_DIRECTORY | O_RDONLY);
    size_t start = 0;
    // Each step opens the next component from the folder before it and closes that folder, so one
    // descriptor stays open; e.g. "/a/b/c" opens a, then b, and returns b's descriptor with name
    // "c".
    for (;;) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            name = path.substr(start);
            return fd;
        }
        std::string part = path.substr(start, slash - start);
        start = slash + 1;
        // Empty parts come from a leading or doubled slash and are skipped.
        if (part.empty()) continue;
        // mkdirat's result is not checked: a folder that already exists is fine, and any other
        // failure shows up in the openat that follows.
        if (create) mkdirat(fd, part.c_str(), 0777);
        int next = openat(fd, part.c_str(), O_DIRECTORY | O_RDONLY);
        close(fd);
        if (next < 0) return -1;
        fd = next;
    }
}

// Only paths this long take the component-by-component route; shorter ones use std::filesystem.
bool beyondPathMax(const std::string& path) { return path.size() >= PATH_MAX; }
}  // namespace
#endif

char separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string joinNative(const std::string& folder, const std::string& rel) {
    // Forward slashes in rel become the platform separator, so tests can write relative paths with
    // '/', e.g. on Windows joinNative("C:\\t", "a/b") gives "C:\\t\\a\\b".
    std::string r = rel;
    for (char& c : r)
        if (c == '/') c = separator();
    // With no folder, rel is returned without a leading separator.
    if (folder.empty()) return r;
    return folder + separator() + r;
}

static std::string baseFolder() {
#ifdef _WIN32
    // Under Wine the tests work on Z: paths, the host's folders.
    std::error_code ec;
    if (fs::is_directory("Z:\\tmp", ec)) return "Z:\\tmp";
#endif
    return fs::temp_directory_path().string();
}

TempDir::TempDir() {
    // The clock stamp and the process-wide counter make each candidate name new; create_directory
    // returns false when the folder exists or cannot be made, and the next counter value is tried,
    // up to 100 times.
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string base = baseFolder();
    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "vaultix-test-" << stamp << "-" << counter++;
        std::string candidate = base + separator() + name.str();
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    // The constructor only returns with path_ set to a folder it created itself.
    throw std::runtime_error("no temporary folder");
}

// The destructor removes the whole tree, including entries a test made read-only.
TempDir::~TempDir() { removeAll(path_); }

// e.g. tmp / "a/b" gives the folder's path followed by a and b, joined with the platform
// separator.
std::string TempDir::operator/(const std::string& rel) const { return joinNative(path_, rel); }

void makeDirs(const std::string& path) { fs::create_directories(fsPath(path)); }

void writeFile(const std::string& path, const std::string& content) {
#ifndef _WIN32
    // Past PATH_MAX the parent folders are made and the file is opened through openParentOf; the
    // write counts as failed unless one write call takes all of content.
    if (beyondPathMax(path)) {
        std::string name;
        int folder = openParentOf(path, name, true);
        int fd = folder < 0 ? -1 : openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (folder >= 0) close(folder);
        if (fd < 0) throw std::runtime_error("cannot write " + path);
        bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        close(fd);
        if (!ok) throw std::runtime_error("cannot write " + path);
        return;
    }
#endif
    fs::path p = fsPath(path);
    // Missing parent folders are made first, so a test can write a file at any depth.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::string& path) {
#ifndef _WIN32
    if (beyondPathMax(path)) {
        std::string name;
        int folder = openParentOf(path, name, false);
        int fd = folder < 0 ? -1 : openat(folder, name.c_str(), O_RDONLY);
        if (folder >= 0) close(folder);
        if (fd < 0) throw std::runtime_error("cannot read " + path);
        std::string content;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
        close(fd);
        return content;
    }
#endif
    std::ifstream in(fsPath(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
#ifndef _WIN32
    if (beyondPathMax(path)) {
        std::string name;
        int folder = openParentOf(path, name, false);
        if (folder < 0) return false;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link count as existing even when its target does not, as
        // symlink_status does below.
        bool found = fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        close(folder);
        return found;
    }
#endif
    std::error_code ec;
    return fs::exists(fs::symlink_status(fsPath(path), ec));
}

std::vector<std::string> subfolders(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing path, or one that is not a folder, gives an empty list instead of an exception.
    if (!fs::is_directory(fsPath(folder), ec)) return names;
    for (const auto& entry : fs::directory_iterator(fsPath(folder)))
        if (entry.is_directory()) names.push_back(textOf(entry.path().filename()));
    // Sorting gives a fixed order for comparisons, since the directory iterator's order is
    // unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

void removeAll(const std::string& path) {
    std::error_code ec;
    // An empty path, or one where nothing exists, is left alone; a dangling link counts as
    // existing.
    if (path.empty() || !fs::exists(fs::symlink_status(fsPath(path), ec))) return;
    // Read-only entries and folders without write permission would stop the removal.
    for (auto it = fs::recursive_directory_iterator(
             fsPath(path), fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are not followed, so permissions change only inside the tree, never on what a link
        // points to.
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        // owner_all is added, not set, so the entry's other permission bits stay as they are.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator never visits the top folder itself, so it is made writable here.
    fs::permissions(fsPath(path), fs::perms::owner_all, fs::perm_options::add, ec);
    // remove_all reports failure through ec instead of throwing, and the POSIX step below checks
    // that ec.
    fs::remove_all(fsPath(path), ec);
#ifndef _WIN32
    // A tree deeper than PATH_MAX: rm works relative to open folders.
    if (ec && fs::exists(fs::symlink_status(path, ec)))
        std::system(("chmod -R u+rwx -- '" + path + "' 2>/dev/null; rm -rf -- '" + path + "'").c_str());
#endif
}
