#include "archive/checksumwriter.h"

#include "archive/archivecheck.h"
#include "archive/checksumfile.h"
#include "fs/paths.h"
#include "platform/platform.h"

std::string checksumPath(const std::string& folder, const std::string& path) {
    std::string relative = path.substr(folder.size() + 1);
    // A Windows name never holds '/', a POSIX name never a separator of its own.
    if (plat::kIsWindows)
        for (char& c : relative)
            if (c == '\\') c = '/';
    return relative;
}

ChecksumWriter::~ChecksumWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
        plat::removeFileEntryIn(held_, kChecksumWorkName);
    }
    plat::releaseFolder(held_);
}

bool ChecksumWriter::start(plat::HeldFolder archive, const std::string& archiveFolder) {
    folder_ = archiveFolder;
    held_ = plat::holdAgain(archive);
    if (held_ == nullptr) return false;
    plat::NewFile made;
    // Made new, never through a link; readable by the run's user alone, like every file of
    // the run's own: its names and digests tell about files the folder may keep private.
    file_ = plat::createFileIn(held_, kChecksumWorkName, made);
    failed_ = file_ == nullptr;
    return file_ != nullptr;
}

void ChecksumWriter::add(const std::string& path, const plat::Sha256Digest& digest) {
    if (file_ == nullptr || failed_) return;
    const std::string line = checksumLine(digestHex(digest), checksumPath(folder_, path));
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) failed_ = true;
}

bool ChecksumWriter::complete() {
    if (file_ == nullptr) return false;
    bool ok = !failed_ && std::fflush(file_) == 0 && plat::flushCompletedFile(file_);
    // Closing writes what is left: a full disk may show only here.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    // The folder is the run's own, closed to others until it is whole. It carries its
    // source's times by now; the file's name must not change them.
    plat::FindData before;
    const bool known = plat::describeHeld(held_, before);
    ok = ok && plat::replaceFileIn(held_, kChecksumWorkName, kChecksumFileName);
    if (known)
        plat::setHeldTimes(held_, before.creationNs, before.lastAccessNs, before.lastWriteNs);
    if (!ok) plat::removeFileEntryIn(held_, kChecksumWorkName);
    return ok;
}
