// Console and error-file output. Console lines are flushed as they are written; the
// error file is opened in append mode, written and closed for every line or block.
//
// Names are data. In every printf-style function here the format is the program's own
// text and each "%s" argument is a name or path: it is shown by shownText, so that no
// name can end a line, forge one or steer a terminal. A line made ahead with formatText
// is already shown so, and is passed on as it is (consoleText, failureText,
// errorFileBlock), never through "%s" once more.
#pragma once

#include <atomic>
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

// The run's report: every console line and every error-file line goes through the one
// object the run makes from its options and hands down. It knows the error file and
// whether it takes every line ("/F=") or the failures only ("/E="), and whether a failure
// was reported. No caller below it knows the error file's path.
//
// Called on the run's thread (the walk's, which carries out the reports of its workers'
// jobs); noteFailure and failureReported may be called from any thread.
class Report {
public:
    // errorFilePath empty: no error file. detailed: the error file takes the detailed
    // lines too.
    explicit Report(std::string errorFilePath = std::string(), bool detailed = false);
    virtual ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    bool detailed() const { return detailed_; }
    bool hasErrorFile() const { return !errorFilePath_.empty(); }
    // Only for what must never be removed or must be made before the file is written.
    const std::string& errorFilePath() const { return errorFilePath_; }

    // A console line. Its text is never read for what it says: a name may hold any word.
    void consoleLine(const char* format, ...) VAULTIX_PRINTF(2, 3);
    // A console line that reports a failure (a FEHLER line): whichever module reports one,
    // the run's exit code then says so.
    void failureLine(const char* format, ...) VAULTIX_PRINTF(2, 3);
    // The same for lines made ahead with formatText.
    void consoleText(const std::string& text);
    void failureText(const std::string& text);
    // A failure whose line goes out another way (queued for its place in the report).
    void noteFailure();
    // True once a failure was reported through this report.
    bool failureReported() const;

    // Appends one formatted text to the error file; nothing without one. A file that
    // cannot be written is reported once on the console; the run goes on.
    void errorFileLine(const char* format, ...) VAULTIX_PRINTF(2, 3);
    // Appends a block made ahead (formatText) in one opening of the file.
    void errorFileBlock(const std::string& text);
    // The same, only where the error file takes the detailed lines.
    void detailBlock(const std::string& text);
    // A line made ahead, on the console and in the error file; failureLines reports a
    // failure as well.
    void bothLines(const std::string& line);
    void failureLines(const std::string& line);
    // A line made ahead on the console, and in the error file where it takes the detailed
    // lines.
    void detailLines(const std::string& line);

    // While the error file's folder is yet to be made (the file in a target that the run
    // makes on its first run), what goes to the error file waits, in its order; released, it
    // is appended in one opening of the file.
    void holdErrorFile();
    void releaseErrorFile();

    // While one is held, console lines are gathered and written in one go when the last one
    // ends or flushConsole() is called: the same bytes in the same order, fewer writes.
    class Batch {
    public:
        explicit Batch(Report& report);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Report& report_;
    };
    void flushConsole();

protected:
    // Where the lines go: the console, and the end of the error file. A test's report
    // records them instead. appendToErrorFile: false when the text could not be written;
    // refused where the name is a link or a further name of a file, never written through.
    // Console text still gathered when a report ends goes out through this class's own
    // writeConsole: a report that overrides it flushes in its own destructor.
    virtual void writeConsole(const std::string& text);
    virtual bool appendToErrorFile(const std::string& text, bool& refused);

private:
    void writeLine(const std::string& text);

    const std::string errorFilePath_;
    const bool detailed_;
    std::atomic<bool> anyFailure_{false};
    bool errorFileFailureReported_ = false;
    bool errorFileHeld_ = false;
    std::string heldForErrorFile_;
    int batchDepth_ = 0;
    std::string gathered_;
};

// A line or block made ahead, for one of the functions above: formatted like printf,
// with every "%s" argument shown by shownText.
std::string formatText(const char* format, ...) VAULTIX_PRINTF(1, 2);
