#include "proof/checksumwriter.h"

#include "fs/paths.h"
#include "names/workfiles.h"
#include "platform/platform.h"
#include "proof/checksumfile.h"

std::string checksumPath(const std::string& folder, const std::string& path) {
    std::string relative = path.substr(folder.size() + 1);
    // A Windows name never holds '/', a POSIX name never a separator of its own.
    if (plat::kIsWindows)
        for (char& c : relative)
            if (c == '\\') c = '/';
    return relative;
}

namespace {
// Lines go to the file in blocks of this size, not each with a call of its own.
constexpr size_t kWriteBlock = 64 * 1024;
}  // namespace

ChecksumWriter::~ChecksumWriter() {
    if (file_) {
        file_.close();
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
    failed_ = !file_;
    return !failed_;
}

void ChecksumWriter::write() {
    if (!failed_ && !plat::writeFile(file_, lines_.data(), lines_.size())) failed_ = true;
    lines_.clear();
}

void ChecksumWriter::add(const std::string& path, const plat::Sha256Digest& digest) {
    if (!file_ || failed_) return;
    lines_ += checksumLine(digestHex(digest), checksumPath(folder_, path));
    if (lines_.size() >= kWriteBlock) write();
}

bool ChecksumWriter::complete() {
    if (!file_) return false;
    write();
    bool ok = !failed_ && plat::flushCompletedFile(file_);
    // A file system that writes late (network, FUSE) may report a full disk only here.
    ok = file_.close() && ok;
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
