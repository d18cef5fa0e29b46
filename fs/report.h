// Console and error-file output. Console lines are flushed as they are written; the
// error file is opened in append mode, written and closed for every line or block.
#pragma once

#include <string>

#if defined(__GNUC__)
#define VAULTIX_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define VAULTIX_PRINTF(fmtIndex, firstArg)
#endif

// A console line. Its text is never read for what it says: a name may hold any word.
void consoleLine(const char* format, ...) VAULTIX_PRINTF(1, 2);
// A console line that reports a failure (a FEHLER line): whichever module reports one,
// the run's exit code then says so.
void failureLine(const char* format, ...) VAULTIX_PRINTF(1, 2);
// A failure whose line goes out another way (queued for its place in the report).
void noteFailure();
// While one is held, console lines are gathered and written in one go when the last one
// ends or flushConsole() is called: the same bytes in the same order, fewer writes.
class ConsoleBatch {
public:
    ConsoleBatch();
    ~ConsoleBatch();
    ConsoleBatch(const ConsoleBatch&) = delete;
    ConsoleBatch& operator=(const ConsoleBatch&) = delete;
};
void flushConsole();
// True once a failure was reported in this process.
bool failureReported();
// Appends one formatted text to the error file; nothing when the path is empty. A file
// that cannot be written is reported once per run on the console; the run goes on.
void errorFileLine(const std::string& errorFilePath, const char* format, ...)
    VAULTIX_PRINTF(2, 3);
// Appends a block in one opening of the file.
void errorFileBlock(const std::string& errorFilePath, const std::string& text);
// Formats like printf into a std::string.
std::string formatText(const char* format, ...) VAULTIX_PRINTF(1, 2);
