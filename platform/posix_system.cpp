// The OS layer on POSIX, console, clock and process: the current folder, drives (there
// are none), network connections (none), the clock, the key read and start-up.
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <locale.h>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace plat {

namespace {

NetworkApi* overrideApi = nullptr;

unsigned long noConnection(const char*, char* remote, unsigned long*) {
    if (remote) remote[0] = '\0';
    return kErrorNotConnected;
}
unsigned long noAdd(const char*, const char*, unsigned long) { return kErrorNotConnected; }
const NetworkApi kPosixNetwork{noConnection, noAdd};
NetworkApi currentOverride{};

}  // namespace

bool currentFolder(char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    if (!getcwd(out, size)) {
        out[0] = '\0';
        return false;
    }
    return true;
}

int changeFolder(const char* path) { return chdir(path) == 0 ? 0 : -1; }

bool selectDrive(int) { return false; }

int driveType(const char* root) {
    if (root && std::strcmp(root, "/") == 0) return kDriveFixed;
    return kDriveNoRootDir;
}

const NetworkApi& network() { return overrideApi ? *overrideApi : kPosixNetwork; }

void setNetworkApi(const NetworkApi* api) {
    if (api) {
        currentOverride = *api;
        overrideApi = &currentOverride;
    } else {
        overrideApi = nullptr;
    }
}

int64_t currentCalendarTime() { return static_cast<int64_t>(::time(nullptr)); }

bool localBreakdown(int64_t calendarTime, LocalTime& out) {
    time_t t = static_cast<time_t>(calendarTime);
    struct tm tmv;
    if (!localtime_r(&t, &tmv)) return false;
    out.year = tmv.tm_year;
    out.month = tmv.tm_mon;
    out.day = tmv.tm_mday;
    out.hour = tmv.tm_hour;
    out.minute = tmv.tm_min;
    out.second = tmv.tm_sec;
    out.weekday = tmv.tm_wday;
    return true;
}

int readKey() {
    fflush(stdout);
    unsigned char c;
    if (isatty(STDIN_FILENO)) {
        struct termios old;
        if (tcgetattr(STDIN_FILENO, &old) == 0) {
            struct termios raw = old;
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            ssize_t n = read(STDIN_FILENO, &c, 1);
            tcsetattr(STDIN_FILENO, TCSANOW, &old);
            return n == 1 ? c : -1;
        }
    }
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}

bool inputIsConsole() { return isatty(STDIN_FILENO) == 1; }

namespace {
constexpr rlim_t kWantedOpenFiles = 4096;
}  // namespace

bool startUp() {
    // A standard descriptor the caller closed (">&-", a daemon's start) would be the next
    // file the run opens, and the console's lines would go into it: the lock, a folder, a
    // copy. /dev/null takes each such place first (open gives the lowest free descriptor).
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);
        if (null != fd) {
            if (null >= 0) close(null);
            return false;
        }
    }
    // Paths are byte strings; the C locale keeps case conversion and output byte-exact.
    // A walk holds a few folders open per level and several copies run at once: a low
    // soft limit on open files (some systems start at 256 or 1024) is raised as far as
    // allowed, so that no copy fails for want of a descriptor.
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        files.rlim_cur < kWantedOpenFiles) {
        files.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max > kWantedOpenFiles
                             ? kWantedOpenFiles
                             : files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return true;
}

std::string typedPath(const std::string& path) { return path; }

// The arguments come one by one, as byte strings, and are passed on unchanged.
bool commandLineText(std::string&) { return false; }

void writeConsole(const char* text, size_t length) {
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

std::string decodeTextLine(const std::string& bytes) { return bytes; }

std::string nameKey(const std::string& name) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::string key;
    key.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xC2 && lead <= 0xDF ? 2
                                                             : 0;
        bool valid = length > 0 && name.size() - i >= length;
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            key += name[i++];  // not UTF-8: the byte as it is
            continue;
        }
        if (length == 1 || utf8 == static_cast<locale_t>(0)) {
            key += length == 1 && lead >= 'a' && lead <= 'z' ? static_cast<char>(lead - 32)
                                                             : static_cast<char>(lead);
            key.append(name, i + 1, length - 1);
            i += length;
            continue;
        }
        char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (name[i + k] & 0x3F);
        cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
        appendUtf8(key, cp);
        i += length;
    }
    return key;
}

}  // namespace plat
