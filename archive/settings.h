// What the archive folders' handling needs to know of a run, as plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "time/timestamp.h"

struct ArchiveSettings {
    std::string targetPath;
    int32_t archiveFolderLimit = 3;
    bool permanentCopies = false;
    bool classicScheme = false;
    int32_t fiscalYearStartMonth = 1;
    bool hardLinks = false;  // the kept copies are further names of the archive's files
    // Why this run removes no archive folder: something it did not fully understand
    // (each already named in a FEHLER line). The rotation and the classic scheme remove
    // nothing while one is given, and say so with each reason.
    std::vector<std::string> holdReasons;
    // Archive folders dated later are no backups of this run's clock: never counted,
    // removed or built on.
    Timestamp latestArchiveDate{};
    // What a removal must never take: the folders holding these.
    std::vector<std::string> sourcePaths;
};

// A source that is missing or empty in this run: the archive folders may hold the only
// copies of its files, so the rotation removes none of them.
struct GuardedSource {
    std::string sourcePath;
    std::string subfolder;  // where its files lie in an archive folder; empty: at the top
    bool missing = false;   // false: there but empty
};
