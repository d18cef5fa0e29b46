// The Win32 layer's console, clock and process services: the wide command line, the
// console output and key, text files in the ANSI code page, the local time, network
// connections, the start-up.
#include <windows.h>
#include <winnetwk.h>

#include <conio.h>
#include <io.h>
#include <time.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace plat {

namespace {

// FILETIME counts 100-ns intervals since 1601-01-01 UTC.
constexpr int64_t kTicksTo1970 = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

// The seam speaks UTF-8; its length counts bytes of room in remote.
unsigned long realGetConnection(const char* localName, char* remote, unsigned long* length) {
    std::wstring wideRemote(*length + 1, L'\0');
    DWORD room = static_cast<DWORD>(*length);
    DWORD rc = WNetGetConnectionW(text::utf8ToWide(localName).c_str(), wideRemote.data(), &room);
    if (rc == NO_ERROR || rc == ERROR_CONNECTION_UNAVAIL) {
        std::string name = text::wideToUtf8(wideRemote.c_str());
        if (name.size() >= *length) return ERROR_MORE_DATA;
        std::memcpy(remote, name.c_str(), name.size() + 1);
        *length = static_cast<unsigned long>(name.size());
    }
    return rc;
}

unsigned long realAddConnection(const char* localName, const char* remoteName,
                                unsigned long flags) {
    std::wstring local = text::utf8ToWide(localName);
    std::wstring remote = text::utf8ToWide(remoteName);
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = local.data();
    resource.lpRemoteName = remote.data();
    // No password and no user name: the current user's credentials are used.
    return WNetAddConnection2W(&resource, nullptr, nullptr, static_cast<DWORD>(flags));
}

const NetworkApi kRealNetwork{realGetConnection, realAddConnection};
NetworkApi currentOverride{};
const NetworkApi* activeNetwork = &kRealNetwork;

}  // namespace

const NetworkApi& network() { return *activeNetwork; }

void setNetworkApi(const NetworkApi* api) {
    if (api) {
        currentOverride = *api;
        activeNetwork = &currentOverride;
    } else {
        activeNetwork = &kRealNetwork;
    }
}

int64_t currentCalendarTime() { return static_cast<int64_t>(_time64(nullptr)); }

bool localBreakdown(int64_t calendarTime, LocalTime& out) {
    // The system's time zone and its daylight-saving rules. The C runtime's localtime
    // is not used: it prefers a TZ variable, which POSIX-style shells set in a form it
    // misreads ("Europe/Berlin" becomes UTC with American daylight-saving dates).
    if (calendarTime < -kTicksTo1970 / kTicksPerSecond ||
        calendarTime > (INT64_MAX - kTicksTo1970) / kTicksPerSecond)
        return false;
    uint64_t ticks = static_cast<uint64_t>(calendarTime * kTicksPerSecond + kTicksTo1970);
    FILETIME utc;
    utc.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utcParts, local;
    if (!FileTimeToSystemTime(&utc, &utcParts)) return false;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utcParts, &local)) return false;
    out.year = local.wYear - 1900;
    out.month = local.wMonth - 1;
    out.day = local.wDay;
    out.hour = local.wHour;
    out.minute = local.wMinute;
    out.second = local.wSecond;
    out.weekday = local.wDayOfWeek;
    return true;
}

int readKey() {
    std::fflush(stdout);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    if (in != INVALID_HANDLE_VALUE && in != nullptr && GetConsoleMode(in, &mode))
        return _getch();
    // Standard input is a file or a pipe (a scheduler, a test): one byte, and at the
    // end of the input at once -1 instead of waiting for a console that is not there.
    if (in == INVALID_HANDLE_VALUE || in == nullptr) return -1;
    unsigned char c;
    DWORD got = 0;
    if (!ReadFile(in, &c, 1, &got, nullptr) || got != 1) return -1;
    return c;
}

bool inputIsConsole() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode;
    return in != INVALID_HANDLE_VALUE && in != nullptr && GetConsoleMode(in, &mode);
}

bool startUp() {
    // A drive without a medium or a disconnected drive must fail quietly instead of
    // stopping an unattended run with a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    return true;
}

bool commandLineText(std::string& out) {
    const wchar_t* line = GetCommandLineW();
    if (line == nullptr) return false;
    out = text::wideToUtf8(line);
    return true;
}

namespace {
// Standard output as the runtime holds it at this moment (a redirection of stdout, as a
// test's capture makes, changes the handle; a handle kept from earlier may by then be
// closed or name something else), and whether it is a console window (characters) or a
// file or pipe (bytes); the console question is asked again only for another handle.
struct Output {
    HANDLE handle;
    bool console;
};
// The last answer: the handle with the console flag in its lowest bit (handle values are
// multiples of four), in one atomic word for writes from any thread.
std::atomic<uintptr_t> lastOutput{~uintptr_t{0}};
Output output() {
    const intptr_t raw = _get_osfhandle(_fileno(stdout));
    const HANDLE h = raw == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(raw);
    const uintptr_t known = lastOutput.load(std::memory_order_relaxed);
    if ((known & ~uintptr_t{1}) == reinterpret_cast<uintptr_t>(h) && known != ~uintptr_t{0})
        return Output{h, (known & 1) != 0};
    DWORD mode;
    const bool console = h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
    if ((reinterpret_cast<uintptr_t>(h) & 1) == 0)
        lastOutput.store(reinterpret_cast<uintptr_t>(h) | (console ? 1 : 0),
                         std::memory_order_relaxed);
    return Output{h, console};
}
}  // namespace

void writeConsole(const char* text, size_t length) {
    const Output current = output();
    const HANDLE out = current.handle;
    if (!current.console) {
        // UTF-8 bytes with the line ends text mode writes, in one write per line: the
        // runtime would write a stream without a buffer (a device such as NUL) byte by
        // byte, one system call each.
        std::fflush(stdout);
        std::string bytes;
        bytes.reserve(length + 8);
        for (size_t i = 0; i < length; ++i) {
            if (text[i] == '\n') bytes.push_back('\r');
            bytes.push_back(text[i]);
        }
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD written = 0;
            if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                           &written, nullptr) ||
                written == 0)
                break;
            done += written;
        }
        return;
    }
    std::fflush(stdout);  // whatever the runtime still holds comes first
    std::wstring wide = text::utf8ToWideLenient(std::string_view(text, length));
    size_t done = 0;
    while (done < wide.size()) {
        DWORD piece = static_cast<DWORD>(wide.size() - done > 8192 ? 8192 : wide.size() - done);
        DWORD written = 0;
        if (!WriteConsoleW(out, wide.data() + done, piece, &written, nullptr) || written == 0)
            break;
        done += written;
    }
}

std::string decodeTextLine(const std::string& bytes) {
    if (text::isUtf8(bytes)) return bytes;
    // An older file, saved in the code page the ANSI functions used.
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                                nullptr, 0);
    if (n <= 0) return bytes;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return text::wideToUtf8(wide);
}

}  // namespace plat
