// Console and error-file output. Console lines are flushed as they are written; the
// error file is opened in append mode, written and closed for every line or block.
//
// Names are data. In every printf-style function here the format is the program's own
// text and each "%s" argument is a name or path: it is shown by shownText, so that no
// name can end a line, forge one or steer a terminal. A line made ahead with formatText
// is already shown so, and is passed on as it is (consoleText, failureText,
// errorFileBlock), never through "%s" once more.
#pragma once

#include <string>
#include <string_view>

#if defined(__GNUC__)
#define VAULTIX_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define VAULTIX_PRINTF(fmtIndex, firstArg)
#endif

// A name as the report shows it: valid UTF-8 as it is, except that every byte of a
// control character (U+0000 to U+001F, U+007F to U+009F) and every byte that is not part
// of valid UTF-8 is written "\xHH" (two upper-case hex digits); where a backslash can be
// part of a name (POSIX), one that "x" follows is written "\x5C" too.
std::string shownText(std::string_view name);

// A console line. Its text is never read for what it says: a name may hold any word.
void consoleLine(const char* format, ...) VAULTIX_PRINTF(1, 2);
// A console line that reports a failure (a FEHLER line): whichever module reports one,
// the run's exit code then says so.
void failureLine(const char* format, ...) VAULTIX_PRINTF(1, 2);
// The same for lines made ahead with formatText.
void consoleText(const std::string& text);
void failureText(const std::string& text);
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
// Appends a block made ahead (formatText) in one opening of the file.
void errorFileBlock(const std::string& errorFilePath, const std::string& text);
// While the error file's folder is yet to be made (the file in a target that the run
// makes on its first run), what goes to the error file waits, in its order; released, it
// is appended in one opening of the file.
void holdErrorFile();
void releaseErrorFile(const std::string& errorFilePath);
// A line made ahead, on the console and in the error file; failureLines reports a
// failure as well.
void bothLines(const std::string& errorFilePath, const std::string& line);
void failureLines(const std::string& errorFilePath, const std::string& line);
// A line or block made ahead, for one of the functions above: formatted like printf,
// with every "%s" argument shown by shownText.
std::string formatText(const char* format, ...) VAULTIX_PRINTF(1, 2);
