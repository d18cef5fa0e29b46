// The check of archive folders against their checksum files: every file listed is read
// and its digest compared; a file missing and a file not listed are damage too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Report;

struct CheckCounters {
    int32_t folders = 0;  // archive folders checked against a checksum file
    int32_t files = 0;    // files checked (listed, or found without a line)
    int32_t damaged = 0;  // content differs, missing, not listed, unreadable
};

class ArchiveChecker {
public:
    // Lines go to report; it outlives the checker.
    explicit ArchiveChecker(Report& report);
    ~ArchiveChecker();
    ArchiveChecker(const ArchiveChecker&) = delete;
    ArchiveChecker& operator=(const ArchiveChecker&) = delete;

    // Checks one archive folder (or a kept copy). An unfinished one and one without a
    // checksum file are named and skipped. Lines go to the console and, for damage (and,
    // where the report takes the detailed lines, for every file), to the error file.
    void check(const std::string& folder);
    const CheckCounters& counters() const { return counters_; }

    struct Shared;

private:
    Report& report_;
    CheckCounters counters_;
    // What outlives one folder: the digests of files with several names, which several
    // archive folders share through hard links and which are read only once.
    std::unique_ptr<Shared> shared_;
};
