#include "app/options.h"

#include <climits>
#include <cstring>

#include "app/sourcelist.h"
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
const char* const kSwitches[] = {"/X", "/S", "/K", "/H", "/P"};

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
        // Without a value (a variable of a batch file left empty) a source would be
        // missing from the backup while the rotation removes the archives that hold it.
        if (value.empty())
            ignoredParameter(options, argument, "kein Pfad");
        else
            options.extraSources.push_back(value);
    } else if (startsWith(argument, "/L=", 3)) {
        if (value.empty())
            ignoredParameter(options, argument, "kein Dateiname");
        else
            options.sourceListFiles.push_back(value);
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
    } else if (startsWith(argument, "/P", 2) && isSwitch(argument)) {
        options.checksums = true;
    } else {
        ignoredParameter(options, argument, "unbekannter Parameter");
    }
}

// The whole file, or false when it cannot be read to its end (or is too large to be a list).
bool readListFile(const std::string& path, std::string& bytes, const char*& why) {
    why = "kann nicht gelesen werden";
    FILE* list = openWithReconnect(path, "rb");
    if (!list) return false;
    bytes.clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, list)) > 0 && bytes.size() <= kMaxListFileBytes)
        bytes.append(buffer, got);
    const bool failed = std::ferror(list) != 0;
    std::fclose(list);
    if (bytes.size() > kMaxListFileBytes) why = "Datei zu gross fuer eine Liste";
    return !failed && bytes.size() <= kMaxListFileBytes;
}

void readSourceList(RunOptions& options, std::string& file) {
    file = plat::typedPath(file);
    auto fileDoubt = [&](const char* why) {
        holdRotation(options, formatText("Quellpfad-Datei %s ... FEHLER (%s)\n", file.c_str(), why),
                     formatText("Quellpfad-Datei %s nicht gelesen", file.c_str()));
    };
    std::string bytes;
    const char* why = nullptr;
    if (!readListFile(file, bytes, why)) return fileDoubt(why);
    std::vector<std::string> lines;
    if (!listFileLines(bytes, lines)) return fileDoubt("Zeichenkodierung nicht erkannt");
    const size_t before = options.sources.size();
    bool anyPath = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int lineNumber = static_cast<int>(i) + 1;
        const std::string path = listLinePath(lines[i]);
        if (path.empty()) continue;
        anyPath = true;
        auto lineDoubt = [&](const char* reason) {
            holdRotation(options,
                         formatText("Quellpfad in Zeile %i von %s ... FEHLER (%s, wird nicht "
                                    "gesichert)\n",
                                    lineNumber, file.c_str(), reason),
                         formatText("Quellpfad in Zeile %i von %s nicht gesichert", lineNumber,
                                    file.c_str()));
        };
        if (characterCount(path) > kMaxListLineText) {
            lineDoubt("Pfad zu lang");
        } else if (plat::kIsWindows && path.find('"') != std::string::npos) {
            // No Windows path holds a quote: the line is not what its writer meant.
            lineDoubt("Anfuehrungszeichen im Pfad");
        } else {
            addSource(options, path);
        }
    }
    // A list that names nothing (emptied, or the wrong file) would back up less than meant.
    if (!anyPath && options.sources.size() == before) fileDoubt("enthaelt keinen Quellpfad");
}

}  // namespace

void holdRotation(RunOptions& options, std::string line, std::string reason) {
    options.refusals.push_back(std::move(line));
    options.holdReasons.push_back(std::move(reason));
}

bool isHelpRequest(const std::string& argument) {
    for (const char* help : {"/?", "-?", "-H", "--HELP", "/HILFE", "/HELP"})
        if (argument.size() == std::strlen(help) && startsWith(argument, help, argument.size()))
            return true;
    return false;
}

namespace {

// An option where a path belongs ("SRC /X TGT"): taken as a path it would back up into
// the wrong place, or from it. A switch counts here only as it stands ("/X", not "/Xaver"),
// since "/srv" is a POSIX path; a POSIX folder "/X" is written "/X/".
bool optionInPathsPlace(RunOptions& options, const char* what, const std::string& argument) {
    if (!isValueOption(argument) && !(argument.size() == 2 && isSwitch(argument))) return false;
    options.runRefused = true;
    options.refusals.push_back(formatText(
        "%s %s ... FEHLER (ist ein Parameter, kein Pfad, Datensicherung abgebrochen)\n", what,
        argument.c_str()));
    return true;
}

// A single argument: the usage text, then what is missing, so that a forgotten target
// (or "vaultix.exe /P" without the folder to check) is named, not only explained.
void sayWhatIsMissing(const std::string& argument) {
    const char* line = "Kein Zielpfad ... FEHLER (Datensicherung abgebrochen)\n";
    if (upperAscii(argument) == "/P")
        line = "Kein Pruefpfad ... FEHLER (Pruefung abgebrochen)\n";
    else if (isOption(argument))
        line = "Kein Quellpfad und kein Zielpfad ... FEHLER (Datensicherung abgebrochen)\n";
    Report console;
    console.failureText(line);
}

// A further argument that is no option is a path's piece: "E:\Meine Sicherung" unquoted
// reaches the program as "E:\Meine" and "Sicherung", and the run would back up into
// E:\Meine. An empty argument (a batch variable left empty) names no other target.
bool wordBesideThePaths(RunOptions& options, const std::string& argument) {
    if (argument.empty() || argument[0] == '/') return false;
    options.runRefused = true;
    options.refusals.push_back(formatText(
        "Parameter %s ... FEHLER (kein Parameter, ein Pfad mit Leerzeichen gehoert in "
        "Anfuehrungszeichen, Datensicherung abgebrochen)\n",
        argument.c_str()));
    return true;
}

// The error file a path names, as the system tells files apart.
std::string errorFileKey(const std::string& path) {
    const std::string full = plat::typedPath(path);
    return plat::kIsWindows ? plat::nameKey(full) : full;
}

// "/E=a /F=b": the last one takes the run's lines, as before; every other file named is
// told so in a FEHLER line there too, and the run keeps every archive folder, since
// whoever reads a would miss this night's failures.
void examineErrorFiles(RunOptions& options, const std::vector<std::string>& named) {
    if (options.errorFilePath.empty()) return;
    const std::string taken = errorFileKey(options.errorFilePath);
    std::vector<std::string> keys;
    for (const std::string& argument : named) {
        const std::string value = argument.substr(argument.find('=') + 1);
        size_t blanks = 0;
        while (blanks < value.size() && isBlank(value[blanks])) ++blanks;
        const std::string path = value.substr(blanks);
        if (path.empty()) continue;
        const std::string key = errorFileKey(path);
        bool said = key == taken;
        for (const std::string& k : keys) said = said || k == key;
        if (said) continue;
        keys.push_back(key);
        options.otherErrorFiles.push_back(path);
        holdRotation(options,
                     formatText("Fehler-Datei %s ... FEHLER (mehr als eine Fehler-Datei angegeben, "
                                "die Meldungen stehen in %s)\n",
                                path.c_str(), options.errorFilePath.c_str()),
                     formatText("Fehler-Datei %s nicht verwendet", path.c_str()));
    }
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, RunOptions& options) {
    options = RunOptions();
    bool help = argc < 2;
    for (int i = 1; i < argc; ++i) help = help || isHelpRequest(argv[i]);
    if (help || argc < 3) {
        showUsage();
        if (help) return CommandLine::Help;
        sayWhatIsMissing(argv[1]);
        return CommandLine::TooShort;
    }
    // Named in the order of the command line: the paths first.
    const bool sourceIsOption = optionInPathsPlace(options, "Quellpfad", argv[1]);
    const bool targetIsOption = optionInPathsPlace(options, "Zielpfad", argv[2]);
    std::vector<std::string> errorFileArguments;
    for (int i = 3; i < argc; ++i) {
        std::string argument = argv[i];
        if (wordBesideThePaths(options, argument)) continue;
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
        if ((startsWith(argument, "/E=", 3) || startsWith(argument, "/F=", 3)) &&
            characterCount(argument) <= kMaxArgumentText)
            errorFileArguments.push_back(argument);
    }
    examineErrorFiles(options, errorFileArguments);

    if (options.archiveFolderLimit < 1) options.archiveFolderLimit = 1;
    if (options.classicScheme) {
        options.permanentCopies = false;
        if (options.archiveFolderLimit < 10) options.archiveFolderLimit = 10;
    }

    if (!sourceIsOption) addSource(options, argv[1]);
    for (const std::string& source : options.extraSources) addSource(options, source);
    for (std::string& file : options.sourceListFiles) readSourceList(options, file);

    const std::string target = argv[2];
    if (targetIsOption) {
        // Said above.
    } else if (characterCount(target) > kMaxSourceText) {
        options.runRefused = true;
        options.refusals.push_back(formatText(
            "Zielpfad %s ... FEHLER (Pfad zu lang, Datensicherung abgebrochen)\n",
            target.c_str()));
    } else {
        options.targetPath = target;
    }
    return CommandLine::Run;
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
