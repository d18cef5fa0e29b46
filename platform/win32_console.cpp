// The Win32 layer's text services: the wide command line, the console, text files in
// the ANSI code page.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace plat {

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count < 1) {
        if (wide != nullptr) LocalFree(wide);
        return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(text::wideToUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

namespace {
// Asked once: standard output, and whether it is a console window (characters) or a
// file or pipe (bytes).
struct Output {
    HANDLE handle;
    bool console;
};
const Output& output() {
    static const Output out = [] {
        HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode;
        return Output{h, h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode)};
    }();
    return out;
}
}  // namespace

void writeConsole(const char* text, size_t length) {
    const HANDLE out = output().handle;
    if (!output().console) {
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
