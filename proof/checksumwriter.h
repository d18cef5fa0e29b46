// The checksum file a backup run writes at the top of its new archive folder: one line
// per file copied or linked, in the walk's order, in the standard tools' form.
#pragma once

#include <string>

#include "names/workfiles.h"
#include "platform/hash.h"
#include "platform/platform.h"


// A path below folder as the checksum file names it: relative, with '/' between folders.
std::string checksumPath(const std::string& folder, const std::string& path);

class ChecksumWriter {
public:
    ChecksumWriter() = default;
    ~ChecksumWriter();
    ChecksumWriter(const ChecksumWriter&) = delete;
    ChecksumWriter& operator=(const ChecksumWriter&) = delete;

    // Creates the work file in the archive folder (held by the run since it made it; its
    // path names the lines), new and never through a link. False when it cannot be made;
    // the run then goes on without a checksum file.
    bool start(plat::HeldFolder archive, const std::string& archiveFolder);
    bool started() const { return static_cast<bool>(file_); }
    const std::string& folder() const { return folder_; }

    // The line of a file below the archive folder (its full path), on the walk's thread.
    void add(const std::string& path, const plat::Sha256Digest& digest);

    // Puts the lines on the disk and gives the file its name; false (the work file
    // removed) when anything failed since start.
    bool complete();

private:
    // Writes the lines gathered so far.
    void write();

    std::string folder_;
    plat::HeldFolder held_ = nullptr;
    plat::File file_;
    std::string lines_;  // not yet written
    bool failed_ = false;
};
