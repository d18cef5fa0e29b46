// The command line of one backup run, and the small helper the run applies to paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr const char* kBannerText = "VAULTIX.EXE V2.0";

// Capacities of the command line, in characters (a character of UTF-8 text may take up
// to four bytes); input beyond them is refused, never cut.
inline constexpr size_t kMaxArgumentText = 599;
inline constexpr size_t kMaxSourceText = 299;  // also the target
inline constexpr size_t kMaxSources = 100;
inline constexpr size_t kMaxListLineText = 599;  // a line of the source list

// The characters of a text: its code points where it is UTF-8, else its bytes (a POSIX
// name may hold any bytes).
size_t characterCount(const std::string& text);

struct RunOptions {
    std::string errorFilePath;          // empty: no error file
    // Further error files the command line named ("/E=a /F=b": a here, b above): each gets
    // the header and the refusals, whose FEHLER line says where the run's lines went.
    std::vector<std::string> otherErrorFiles;
    int32_t archiveFolderLimit = 3;
    bool detailedLog = false;
    bool finalPrompt = true;
    bool permanentCopies = false;
    bool classicScheme = false;
    int32_t fiscalYearStartMonth = 1;
    // Unchanged files become hard links to the previous archive folder's files, and
    // the kept copies link every file to the archive folder's one.
    bool hardLinks = false;
    // The new archive folder gets a checksum file of every file copied or linked; with
    // hardLinks, an unchanged file is linked only where its content agrees with the line
    // the previous archive folder's checksum file holds for it.
    bool checksums = false;
    // Every "/Q=" and every "/L=", in the order given: none replaces another.
    std::vector<std::string> extraSources;
    std::vector<std::string> sourceListFiles;
    std::vector<std::string> sources;   // 1 to 100 paths of at most 299 characters
    // Once the paths are normalised: each source as it was typed, beside it.
    std::vector<std::string> typedSources;
    std::string targetPath;

    // What the command line asked for but the run cannot take: ready console lines, in
    // the order they arose. The run prints them; parsing stays silent.
    std::vector<std::string> refusals;
    // When in doubt, keep everything: why this run removes no archive folder (each cause
    // also named in a FEHLER line). The run still backs up what it can and ends with exit
    // code 2. Whoever meets a doubt before the rotation adds it with holdRotation.
    std::vector<std::string> holdReasons;
    // The run cannot know its target or its source (a path too long, an option in a
    // path's place): it must end before it touches anything.
    bool runRefused = false;
};

// Records a doubt: line (a FEHLER line, printed with the refusals) names the cause, and
// reason says it in the rotation's line "Archivordner werden nicht geloescht (reason)".
void holdRotation(RunOptions& options, std::string line, std::string reason);

// True for an argument that the option scan takes as an option ("/X", "/z=5", ...).
bool isOption(const std::string& argument);

// A request for the usage text, in either case: "/?", "/Hilfe", "/help", "-h", ...
bool isHelpRequest(const std::string& argument);

// What the command line asks for.
enum class CommandLine {
    Run,       // a backup run with the options filled
    Help,      // no argument, or a request for help ("/?"): the usage text was shown
    TooShort,  // a single argument: the usage text was shown, and the call failed
};

// Fills options from the argument vector (element 0 the program, 1 the first source, 2
// the target, options from 3 on). With fewer than two arguments, or a request for help
// anywhere, it shows the usage text and the run ends; the caller waits for the key. A
// single argument is followed by a line that says what is missing.
CommandLine parseCommandLine(int argc, const char* const* argv, RunOptions& options);

// The texts of the usage, the first with the banner.
void showUsage();

// The key at the end, only where a person can press one: a run started by a scheduler,
// or with its input from a file or a pipe that never ends, must end by itself.
void waitForKey();

// Removes a "\*.*" tail and then one trailing backslash (POSIX also "/*.*" and "/",
// keeping the root "/").
void stripPathTail(std::string& path);
