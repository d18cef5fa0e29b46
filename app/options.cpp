#include "app/options.h"

#include <climits>
#include <cstring>

#include "fs/paths.h"
#include "fs/report.h"
#include "platform/platform.h"

namespace {

// Leading blanks, an optional sign, digits up to the first non-digit; no digits give 0.
// Values beyond the 32-bit range stay at its ends instead of wrapping.
int32_t leadingInteger(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' ||
           *text == '\r')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace

size_t characterCount(const std::string& text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4
                              : lead >= 0xE0 && lead <= 0xEF ? 3
                              : lead >= 0xC2 && lead <= 0xDF ? 2
                                                             : 0;
        if (length == 0 || text.size() - i < length) return text.size();
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return text.size();
        i += length;
    }
    return count;
}

namespace {

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows users write options in either case.
bool startsWith(const std::string& text, const char* prefix, size_t length) {
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (upperCase(text[i]) != prefix[i]) return false;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A whole number and nothing else, blanks around it allowed: "/Z=5x" or "/Z=drei" is a
// slip, not a limit.
bool wholeNumber(const std::string& value, int32_t& out) {
    size_t i = 0, end = value.size();
    while (i < end && isBlank(value[i])) ++i;
    while (end > i && isBlank(value[end - 1])) --end;
    size_t digits = i < end && (value[i] == '+' || value[i] == '-') ? i + 1 : i;
    if (digits == end) return false;
    for (size_t k = digits; k < end; ++k)
        if (value[k] < '0' || value[k] > '9') return false;
    out = leadingInteger(value.c_str() + i);
    return true;
}

// Takes one source into the table, or says why it cannot.
void addSource(RunOptions& options, const std::string& source) {
    if (characterCount(source) > kMaxSourceText) {
        holdRotation(options,
                     formatText("Quellpfad %s ... FEHLER (Pfad zu lang, wird nicht gesichert)\n",
                                source.c_str()),
                     formatText("Quellpfad %s nicht gesichert", source.c_str()));
    } else if (options.sources.size() >= kMaxSources) {
        holdRotation(options,
                     formatText("Quellpfad %s ... FEHLER (mehr als 100 Quellpfade, wird nicht "
                                "gesichert)\n",
                                source.c_str()),
                     formatText("Quellpfad %s nicht gesichert", source.c_str()));
    } else {
        options.sources.push_back(source);
    }
}

void ignoredParameter(RunOptions& options, const std::string& argument, const char* why) {
    holdRotation(options,
                 formatText("Parameter %s ... FEHLER (%s, wird ignoriert)\n", argument.c_str(), why),
                 formatText("Parameter %s nicht verstanden", argument.c_str()));
}

// The options whose value follows "=".
const char* const kValuePrefixes[] = {"/E=", "/F=", "/Z=", "/Q=", "/L=", "/W="};
// Switches; characters behind them are ignored ("/X1", "/Sicher"), as long as they hold
// no separator: "/home/anna" is a path, not "/H".
const char* const kSwitches[] = {"/X", "/S", "/K", "/H"};

bool isValueOption(const std::string& argument) {
    for (const char* prefix : kValuePrefixes)
        if (startsWith(argument, prefix, 3)) return true;
    return false;
}

bool isSwitch(const std::string& argument) {
    for (const char* sw : kSwitches)
        if (startsWith(argument, sw, 2) && argument.find_first_of("\\/", 1) == std::string::npos)
            return true;
    return false;
}

}  // namespace

bool isOption(const std::string& argument) { return isValueOption(argument) || isSwitch(argument); }

namespace {

// value: the argument's value (behind its prefix), already joined with a value written
// as the next argument.
void examineOption(RunOptions& options, const std::string& argument, const std::string& value) {
    if (characterCount(argument) > kMaxArgumentText) {
        // Cutting it would name another file or folder.
        holdRotation(options,
                     formatText("Parameter %s ... FEHLER (Parameter zu lang, wird ignoriert)\n",
                                argument.c_str()),
                     formatText("Parameter %.20s... zu lang", argument.c_str()));
        return;
    }
    int32_t number = 0;
    if (startsWith(argument, "/E=", 3)) {
        options.errorFilePath = value;
    } else if (startsWith(argument, "/F=", 3)) {
        options.errorFilePath = value;
        options.detailedLog = true;
    } else if (startsWith(argument, "/Z=", 3)) {
        if (!wholeNumber(value, number))
            ignoredParameter(options, argument, "keine Zahl");
        else if (number < 1)
            ignoredParameter(options, argument, "Anzahl kleiner als 1");
        else
            options.archiveFolderLimit = number;
    } else if (startsWith(argument, "/Q=", 3)) {
        options.extraSource = value;
    } else if (startsWith(argument, "/L=", 3)) {
        options.sourceListFile = value;
    } else if (startsWith(argument, "/W=", 3)) {
        if (!wholeNumber(value, number) || number < 1 || number > 12)
            ignoredParameter(options, argument, "kein Monat von 1 bis 12");
        else
            options.fiscalYearStartMonth = number;
    } else if (startsWith(argument, "/X", 2) && isSwitch(argument)) {
        options.finalPrompt = false;
    } else if (startsWith(argument, "/S", 2) && isSwitch(argument)) {
        options.permanentCopies = true;
    } else if (startsWith(argument, "/K", 2) && isSwitch(argument)) {
        options.classicScheme = true;
    } else if (startsWith(argument, "/H", 2) && isSwitch(argument)) {
        options.hardLinks = true;
    } else {
        ignoredParameter(options, argument, "unbekannter Parameter");
    }
}

void readSourceList(RunOptions& options) {
    FILE* list = openWithReconnect(options.sourceListFile, "r");
    if (!list) {
        holdRotation(options,
                     formatText("Quellpfad-Datei %s ... FEHLER (kann nicht gelesen werden)\n",
                                options.sourceListFile.c_str()),
                     formatText("Quellpfad-Datei %s nicht gelesen", options.sourceListFile.c_str()));
        return;
    }
    std::string line;
    TextLineInfo info;
    bool lineGoesOn = false;  // the previous piece did not end its line
    int lineNumber = 0;
    while (readTextLine(list, line, kListLineLimit, &info) == 0) {
        bool continuation = lineGoesOn;
        lineGoesOn = !info.endsLine;
        if (continuation) continue;  // the rest of a line already refused
        ++lineNumber;
        // Editors on Windows begin a UTF-8 file with a byte-order mark.
        if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        line = plat::decodeTextLine(line);
        if (info.cut || !info.endsLine || characterCount(line) > kMaxListLineText) {
            holdRotation(options,
                         formatText("Quellpfad in Zeile %i von %s ... FEHLER (Pfad zu lang, wird "
                                    "nicht gesichert)\n",
                                    lineNumber, options.sourceListFile.c_str()),
                         formatText("Quellpfad in Zeile %i von %s nicht gesichert", lineNumber,
                                    options.sourceListFile.c_str()));
            continue;
        }
        if (!line.empty()) addSource(options, line);
    }
    std::fclose(list);
}

}  // namespace

void holdRotation(RunOptions& options, std::string line, std::string reason) {
    options.refusals.push_back(std::move(line));
    options.holdReasons.push_back(std::move(reason));
}

bool parseCommandLine(int argc, const char* const* argv, RunOptions& options) {
    options = RunOptions();
    if (argc < 3) {
        showUsage();
        plat::readKey();
        return false;
    }
    for (int i = 3; i < argc; ++i) {
        std::string argument = argv[i];
        std::string value = argument.size() > 3 ? argument.substr(3) : std::string();
        // Blanks behind "=" are allowed: "/Z= 5" reaches the program as "/Z=" and "5".
        if (isValueOption(argument) && argument.size() == 3 && i + 1 < argc &&
            !isOption(argv[i + 1])) {
            value = argv[++i];
            argument += " " + value;
        }
        size_t blanks = 0;
        while (blanks < value.size() && isBlank(value[blanks])) ++blanks;
        examineOption(options, argument, value.substr(blanks));
    }

    if (options.archiveFolderLimit < 1) options.archiveFolderLimit = 1;
    if (options.classicScheme) {
        options.permanentCopies = false;
        if (options.archiveFolderLimit < 10) options.archiveFolderLimit = 10;
    }

    addSource(options, argv[1]);
    if (!options.extraSource.empty()) addSource(options, options.extraSource);
    if (!options.sourceListFile.empty()) readSourceList(options);

    const std::string target = argv[2];
    if (characterCount(target) > kMaxSourceText) {
        options.targetRefused = true;
        options.refusals.push_back(formatText(
            "Zielpfad %s ... FEHLER (Pfad zu lang, Datensicherung abgebrochen)\n",
            target.c_str()));
    } else {
        options.targetPath = target;
    }
    return true;
}

void stripPathTail(std::string& path) {
    auto endsWith = [&](const char* tail) {
        size_t n = std::strlen(tail);
        return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
    };
    if (endsWith("\\*.*")) {
        path.resize(path.size() - 4);
    } else if (!plat::kIsWindows && endsWith("/*.*")) {
        path.resize(path.size() - 4);
        if (path.empty()) path.push_back('/');  // the root stays the root
    }
    if (!path.empty() && path.back() == '\\') {
        path.pop_back();
    } else if (!plat::kIsWindows && path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
}

int readTextLine(FILE* file, std::string& out, size_t limit, TextLineInfo* info) {
    constexpr size_t kBufferSize = 3000;
    if (limit > kBufferSize) limit = kBufferSize;
    out.clear();
    TextLineInfo result;
    char buffer[kBufferSize];
    if (!std::fgets(buffer, static_cast<int>(kBufferSize), file)) {
        if (info) *info = result;
        return 1;
    }
    size_t length = std::strlen(buffer);
    bool hasLineFeed = length > 0 && buffer[length - 1] == '\n';
    if (!plat::kIsWindows && hasLineFeed && length > 1 && buffer[length - 2] == '\r') {
        // Windows' text mode turns CR LF into LF before anyone sees it.
        buffer[length - 2] = '\n';
        buffer[--length] = '\0';
    }
    if (!hasLineFeed) {
        int next = std::fgetc(file);
        if (next != EOF) {
            std::ungetc(next, file);
            result.endsLine = false;
        }
    }
    size_t keep = limit > 0 ? limit - 1 : 0;
    if (length > keep) {
        // Losing only the line feed loses nothing of the text.
        result.cut = !(hasLineFeed && length == keep + 1);
        length = keep;
        buffer[length] = '\0';
    }
    if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = '\0';
    out.assign(buffer, length);
    if (info) *info = result;
    return 0;
}
