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
// Asked once: whether standard output is a console window (characters) or a file or
// pipe (bytes).
bool outputIsConsole() {
    static const int state = [] {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode;
        return (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) ? 1
                                                                                             : 0;
    }();
    return state == 1;
}
}  // namespace

void writeConsole(const char* text, size_t length) {
    if (!outputIsConsole()) {
        // UTF-8 bytes, line ends as text mode writes them.
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
        return;
    }
    std::fflush(stdout);  // whatever the runtime still holds comes first
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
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
