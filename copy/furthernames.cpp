#include "copy/furthernames.h"

void FurtherNames::copied(const plat::FindData& found, bool failed, bool isSource,
                          const std::string& copyPath, const CopyDigest& hash) {
    if (failed || sourceIsCopy_.contains(found.device, found.inode)) return;
    if (isSource)
        sourceIsCopy_.insert(found.device, found.inode);
    else
        firstCopies_.emplace(std::make_pair(found.device, found.inode), FirstCopy{copyPath, hash});
}

namespace {

// The first copy, at its path below the top destination, gets the further name too. Its
// folder is reached from the top one name after the other, never through a link; no
// folder is held for it meanwhile, whatever number of files have several names.
bool linkFirstCopy(const std::string& firstPath, const std::string& topPath, plat::HeldFolder top,
                   plat::HeldFolder into, const std::string& name) {
    if (!top || firstPath.size() <= topPath.size() + 1 ||
        firstPath.compare(0, topPath.size(), topPath) != 0)
        return false;
    const size_t nameAt = firstPath.rfind(plat::kPathSeparator);
    if (nameAt == std::string::npos || nameAt < topPath.size()) return false;
    plat::HeldFolder folder = nullptr;
    for (size_t start = topPath.size() + 1; start <= nameAt;) {
        const size_t end = firstPath.find(plat::kPathSeparator, start);
        const std::string part = firstPath.substr(start, end - start);
        plat::HeldFolder next = plat::holdFolderIn(folder ? folder : top, part.c_str());
        plat::releaseFolder(folder);
        folder = next;
        if (!folder) return false;
        start = end + 1;
    }
    const bool linked =
        plat::linkFileIn(folder ? folder : top, firstPath.c_str() + nameAt + 1, into, name.c_str());
    plat::releaseFolder(folder);
    return linked;
}

}  // namespace

bool FurtherNames::link(const plat::FindData& found, const std::string& sourceFile,
                        const std::string& destinationFile, plat::HeldFolder into,
                        const std::string& name, plat::HeldFolder top, CopyDigest& hash) const {
    auto first = firstCopies_.find(std::make_pair(found.device, found.inode));
    if (first != firstCopies_.end()) {
        hash = first->second.hash;
        return linkFirstCopy(first->second.path, topDestination_, top, into, name);
    }
    return sourceIsCopy_.contains(found.device, found.inode) &&
           links_.linkInstead(sourceFile, destinationFile, found, nullptr, into);
}
