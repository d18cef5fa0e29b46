#include "fs/report.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "fs/paths.h"
#include "platform/platform.h"

namespace {
bool errorFileFailureReported = false;
std::atomic<bool> anyFailure{false};
int batchDepth = 0;
std::string gathered;
constexpr size_t kMaxGathered = 64 * 1024;

std::string formatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(n));
}
}  // namespace

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatV(format, args);
    va_end(args);
    return text;
}

namespace {
void writeLine(const std::string& text) {
    if (batchDepth == 0) {
        plat::writeConsole(text.data(), text.size());
        return;
    }
    gathered += text;
    if (gathered.size() >= kMaxGathered) flushConsole();
}
}  // namespace

void consoleLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatV(format, args);
    va_end(args);
    writeLine(text);
}

void failureLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatV(format, args);
    va_end(args);
    noteFailure();
    writeLine(text);
}

void noteFailure() { anyFailure = true; }

void flushConsole() {
    if (gathered.empty()) return;
    plat::writeConsole(gathered.data(), gathered.size());
    gathered.clear();
}

ConsoleBatch::ConsoleBatch() { ++batchDepth; }
ConsoleBatch::~ConsoleBatch() {
    if (--batchDepth == 0) flushConsole();
}

bool failureReported() { return anyFailure; }

void errorFileBlock(const std::string& errorFilePath, const std::string& text) {
    if (errorFilePath.empty()) return;
    FILE* f = openWithReconnect(errorFilePath, "a");
    bool ok = f != nullptr;
    if (f) {
        ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = (std::fclose(f) == 0) && ok;
    }
    if (!ok && !errorFileFailureReported) {
        errorFileFailureReported = true;
        failureLine("FEHLER: Fehler-Datei %s kann nicht geschrieben werden\n",
                    errorFilePath.c_str());
    }
}

void errorFileLine(const std::string& errorFilePath, const char* format, ...) {
    if (errorFilePath.empty()) return;
    va_list args;
    va_start(args, format);
    std::string text = formatV(format, args);
    va_end(args);
    errorFileBlock(errorFilePath, text);
}
