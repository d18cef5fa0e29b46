// Test helper for the Windows build: opens files (or folders) without sharing and keeps
// them open until its standard input ends, so that other processes meet them locked.
// Prints "ready" once every one is held.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: holdfile <file or folder>...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        // Backup semantics let a folder be opened as well; a file is opened as before.
        HANDLE h = CreateFileA(argv[i], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            std::printf("failed %lu %s\n", GetLastError(), argv[i]);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD got = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    return 0;
}
