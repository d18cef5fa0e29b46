/*
 * Escapes names for display and routes the run's console and error-file output. shownText keeps
 * strict UTF-8 and writes control characters and stray bytes as "\xHH". formatShownV walks a
 * printf format one conversion at a time, passing each "%s" argument through shownText and every
 * other value to snprintf with its own spec. Report lines reach writeLine, which writes at once or
 * gathers while a Batch is held. Error-file text goes through errorFileBlock, which drops it
 * without a path, queues it while held, or opens, appends and closes the file, reporting a failed
 * append once.
 */
#include "fs/report.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fs/paths.h"
#include "platform/platform.h"

namespace {
// Gathered console text is written out once it reaches this many bytes (65,536), even inside a
// Batch.
constexpr size_t kMaxGathered = 64 * 1024;

// Length of the UTF-8 sequence at text[at] when it is a whole, strict one (no overlong
// form, no surrogate, nothing above U+10FFFF); 0 otherwise.
size_t utf8Length(std::string_view text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bound is checked first, so a sequence cut off at the end of the text yields 0 rather
    // than reading past it.
    auto follows = [&](size_t i, unsigned char low, unsigned char high) {
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2; "é" is C3 A9 and
    // gives 2.
    if (lead >= 0xC2 && lead <= 0xDF) return follows(at + 1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 the second byte must be A0 or above (lower is overlong); after ED at most 9F
        // (higher encodes a surrogate), so ED A0 80 gives 0.
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 the second byte starts at 90 (no overlong form); after F4 it stops at 8F, so F4
        // 90 80 80, above U+10FFFF, gives 0.
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) &&
                       follows(at + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    // Continuation bytes 80 to BF, C0, C1 and F5 to FF start no sequence.
    return 0;
}

// A control character: C0, DEL and C1 (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
bool isControl(std::string_view text, size_t at, size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1) return lead < 0x20 || lead == 0x7F;
    // utf8Length already holds C2's second byte to 80 or above, so only the upper bound is checked
    // here.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

std::string shownText(std::string_view name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (size_t at = 0; at < name.size();) {
        const size_t length = utf8Length(name, at);
        // A POSIX name may hold "\x" itself: its backslash is shown escaped, so that no
        // name looks like another. (A Windows backslash is always a separator.)
        const bool ownEscape = !plat::kIsWindows && name[at] == '\\' && at + 1 < name.size() &&
                               name[at + 1] == 'x';
        // "a\nb" keeps 'a' and 'b' and turns the newline into "\x0A".
        if (length != 0 && !isControl(name, at, length) && !ownEscape) {
            out.append(name, at, length);
            at += length;
            continue;
        }
        // A control character's bytes, or one byte that starts no valid sequence.
        const size_t bytes = length != 0 ? length : 1;
        for (size_t i = 0; i < bytes; ++i) {
            const auto b = static_cast<unsigned char>(name[at + i]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
        at += bytes;
    }
    return out;
}

namespace {

// Formats like vsnprintf, with every "%s" argument shown as shownText does: the format is
// the program's own text, the arguments are names and paths.
std::string formatShownV(const char* format, va_list args) {
    std::string out;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            if (next == nullptr) next = p + std::strlen(p);
            out.append(p, static_cast<size_t>(next - p));
            p = next;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        // One conversion: flags, width, precision, length, conversion character.
        const char* start = p++;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        // Width and precision given as '*' are taken from the arguments in order, before the
        // value, and handed back to snprintf in that order.
        int starArgs[2];
        int stars = 0;
        auto number = [&] {
            if (*p == '*') {
                starArgs[stars++] = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') ++p;
            }
        };
        number();
        if (*p == '.') {
            ++p;
            number();
        }
        // At most two modifier characters are kept ("ll", "hh"); any further ones are skipped.
        char length[3] = {};
        while (*p && std::strchr("hljztL", *p)) {
            if (std::strlen(length) < 2) length[std::strlen(length)] = *p;
            ++p;
        }
        const char conversion = *p;
        // A format ending inside a conversion ends the output there.
        if (conversion == '\0') break;
        ++p;
        // The conversion exactly as written, flags, width and precision included, becomes
        // snprintf's format for this one value.
        const std::string spec(start, static_cast<size_t>(p - start));
        auto piece = [&](auto value) {
            char small[128];
            // A 128-byte buffer first; snprintf returns the full length, and only a longer result
            // is formatted again into an exact buffer.
            int n = stars == 2   ? std::snprintf(small, sizeof small, spec.c_str(), starArgs[0], starArgs[1], value)
                    : stars == 1 ? std::snprintf(small, sizeof small, spec.c_str(), starArgs[0], value)
                                 : std::snprintf(small, sizeof small, spec.c_str(), value);
            if (n < 0) return;
            if (static_cast<size_t>(n) < sizeof small) {
                out.append(small, static_cast<size_t>(n));
                return;
            }
            std::vector<char> big(static_cast<size_t>(n) + 1);
            if (stars == 2) std::snprintf(big.data(), big.size(), spec.c_str(), starArgs[0], starArgs[1], value);
            else if (stars == 1) std::snprintf(big.data(), big.size(), spec.c_str(), starArgs[0], value);
            else std::snprintf(big.data(), big.size(), spec.c_str(), value);
            out.append(big.data(), static_cast<size_t>(n));
        };
        const std::string_view len(length);
        switch (conversion) {
        case 's': {
            const char* text = va_arg(args, const char*);
            const std::string shown = shownText(text ? text : "(null)");
            // Width and precision apply to the shown text, not to the raw name.
            piece(shown.c_str());
            break;
        }
        // 'c' and the "h"/"hh" forms are read as int, the type they are promoted to when passed.
        case 'd': case 'i': case 'c':
            if (len == "l") piece(va_arg(args, long));
            else if (len == "ll") piece(va_arg(args, long long));
            else if (len == "z") piece(va_arg(args, size_t));
            else if (len == "j") piece(va_arg(args, intmax_t));
            else if (len == "t") piece(va_arg(args, ptrdiff_t));
            else piece(va_arg(args, int));
            break;
        case 'u': case 'x': case 'X': case 'o':
            if (len == "l") piece(va_arg(args, unsigned long));
            else if (len == "ll") piece(va_arg(args, unsigned long long));
            else if (len == "z") piece(va_arg(args, size_t));
            else if (len == "j") piece(va_arg(args, uintmax_t));
            else if (len == "t") piece(va_arg(args, ptrdiff_t));
            else piece(va_arg(args, unsigned));
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            // A float argument arrives promoted to double.
            if (len == "L") piece(va_arg(args, long double));
            else piece(va_arg(args, double));
            break;
        case 'p':
            piece(va_arg(args, void*));
            break;
        default:
            // Nothing the program's formats use; shown as written.
            out += spec;
            break;
        }
    }
    return out;
}
}  // namespace

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatShownV(format, args);
    va_end(args);
    return text;
}

Report::Report(std::string errorFilePath, bool detailed)
    : errorFilePath_(std::move(errorFilePath)), detailed_(detailed) {}

Report::~Report() { flushConsole(); }

void Report::writeConsole(const std::string& text) { plat::writeConsole(text.data(), text.size()); }

// A refused open is not retried; only a plain failure triggers the reconnect and one more open.
bool Report::appendToErrorFile(const std::string& text, bool& refused) {
    refused = false;
    FILE* f = plat::openForAppend(errorFilePath_.c_str(), refused);
    if (f == nullptr && !refused) {
        reconnectForPath(errorFilePath_);
        f = plat::openForAppend(errorFilePath_.c_str(), refused);
    }
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The file is closed even when the write fell short; both must succeed.
    return (std::fclose(f) == 0) && ok;
}

void Report::writeLine(const std::string& text) {
    // Outside any Batch each line goes to the console at once.
    if (batchDepth_ == 0) {
        writeConsole(text);
        return;
    }
    gathered_ += text;
    if (gathered_.size() >= kMaxGathered) flushConsole();
}

void Report::consoleLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatShownV(format, args);
    va_end(args);
    writeLine(text);
}

void Report::failureLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatShownV(format, args);
    va_end(args);
    // The failure is noted before the line is written or gathered.
    noteFailure();
    writeLine(text);
}

void Report::consoleText(const std::string& text) { writeLine(text); }

void Report::failureText(const std::string& text) {
    noteFailure();
    writeLine(text);
}

void Report::noteFailure() { anyFailure_ = true; }

bool Report::failureReported() const { return anyFailure_; }

void Report::flushConsole() {
    if (gathered_.empty()) return;
    std::string text;
    // Swapping leaves gathered_ empty before the write.
    text.swap(gathered_);
    writeConsole(text);
}

Report::Batch::Batch(Report& report) : report_(report) { ++report_.batchDepth_; }
Report::Batch::~Batch() {
    // Nested batches only count down; the outermost one to end flushes.
    if (--report_.batchDepth_ == 0) report_.flushConsole();
}

void Report::holdErrorFile() { errorFileHeld_ = true; }

void Report::releaseErrorFile() {
    // A release without a hold does nothing; the flag is cleared first, so errorFileBlock appends
    // the held text instead of queuing it again.
    if (!errorFileHeld_) return;
    errorFileHeld_ = false;
    std::string text;
    text.swap(heldForErrorFile_);
    if (!text.empty()) errorFileBlock(text);
}

void Report::errorFileBlock(const std::string& text) {
    // Without an error file the text is dropped, held or not.
    if (errorFilePath_.empty()) return;
    if (errorFileHeld_) {
        heldForErrorFile_ += text;
        return;
    }
    bool refused = false;
    // After the first failed append, later failures are silent; the failure line goes to the
    // console only, so it never comes back here.
    if (appendToErrorFile(text, refused) || errorFileFailureReported_) return;
    errorFileFailureReported_ = true;
    // A link that someone else may have put there is never written through.
    if (refused)
        failureLine("FEHLER: Fehler-Datei %s wird nicht beschrieben (fremder Verweis oder "
                    "weiterer Name einer Datei)\n",
                    errorFilePath_.c_str());
    else
        failureLine("FEHLER: Fehler-Datei %s kann nicht geschrieben werden\n",
                    errorFilePath_.c_str());
}

void Report::errorFileLine(const char* format, ...) {
    // Checked before formatting, so nothing is formatted when there is no error file.
    if (errorFilePath_.empty()) return;
    va_list args;
    va_start(args, format);
    std::string text = formatShownV(format, args);
    va_end(args);
    errorFileBlock(text);
}

void Report::detailBlock(const std::string& text) {
    if (detailed_) errorFileBlock(text);
}

void Report::bothLines(const std::string& line) {
    consoleText(line);
    // The same text goes to the console and, where there is one, the error file.
    errorFileBlock(line);
}

void Report::failureLines(const std::string& line) {
    failureText(line);
    errorFileBlock(line);
}

void Report::detailLines(const std::string& line) {
    consoleText(line);
    detailBlock(line);
}
