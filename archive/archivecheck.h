// The check of archive folders against their checksum files: every file listed is read
// and its digest compared; a file missing and a file not listed are damage too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Report;

struct CheckCounters {
    int32_t folders = 0;     // archive folders checked against a checksum file
    int32_t files = 0;       // lines checked (and files found without a line)
    int32_t damaged = 0;     // content differs, missing, not listed, unreadable
    int32_t notChecked = 0;  // archive folders whose checksum file failed them (FEHLER)
    int32_t removed = 0;     // lines of archive folders removed while they were checked
};

class ArchiveChecker {
public:
    // Lines go to report; it outlives the checker.
    explicit ArchiveChecker(Report& report);
    ~ArchiveChecker();
    ArchiveChecker(const ArchiveChecker&) = delete;
    ArchiveChecker& operator=(const ArchiveChecker&) = delete;

    // Checks the archive folders (or kept copies) asked for, one after the other. One
    // whose checksum file is not there is named and skipped, as an error where others
    // have one; one whose checksum file is there but cannot be read is an error. An
    // unfinished one is checked where its checksum file is there (and named unfinished),
    // else named and skipped. One removed while it is checked (by a backup's rotation) is
    // named once, never as damage. Lines go to the console and, for damage (and, where the
    // report takes the detailed lines, for every file), to the error file.
    void check(const std::vector<std::string>& folders);
    const CheckCounters& counters() const { return counters_; }

    struct Shared;

private:
    void checkOne(const std::string& folder, bool othersHaveOne);

    Report& report_;
    CheckCounters counters_;
    // What outlives one folder: the digests of files with several names, which several
    // archive folders share through hard links and which are read only once.
    std::unique_ptr<Shared> shared_;
};
