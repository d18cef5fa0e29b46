#include "copy/treecopy.h"

#include <map>
#include <utility>
#include <vector>

#include "copy/filecopy.h"
#include "fs/dirwalker.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "platform/platform.h"

RunCounters runCounters;

namespace {

struct Walk {
    const std::string& errorFilePath;
    bool detailedLog;
    // Folders never walked into: the destination of the top call.
    std::vector<plat::FileId> output;
    bool hasOwnOutput = false;
    plat::FileId ownOutput;
    // The source folders from the top call down to the current one.
    std::vector<plat::FileId> ancestors;
    const LinkPlan* links = nullptr;
    std::string topDestination;  // the counterpart folder stands for this one
    // Files with more than one name (hard links): by source identity, the copy of the
    // name met first, which the further names become names of.
    std::map<std::pair<uint64_t, uint64_t>, std::string> firstNames;
};

bool hasFurtherNames(const plat::FindData& found) {
    return found.linkCount > 1 && found.special == plat::Special::None;
}
std::pair<uint64_t, uint64_t> identityOf(const plat::FindData& found) {
    return {found.device, found.inode};
}

// The folders the run itself keeps in its target.
bool isOwnFolderName(const std::string& name) {
    std::string upper = upperAscii(name);
    return upper.compare(0, 7, "ARCHIV_") == 0 || upper == "SICHER" || upper == "WOCHEN" ||
           upper == "MONATE" || upper == "JAHRE";
}

bool contains(const std::vector<plat::FileId>& ids, const plat::FileId& id) {
    for (const plat::FileId& known : ids)
        if (known == id) return true;
    return false;
}

uint32_t settableAttributes(uint32_t attributes) {
    return attributes & ~(plat::kAttrFolder | plat::kAttrReparsePoint);
}

bool fitsPath(const std::string& path) { return path.size() <= kMaxPathText; }

// Names the run writes for itself; a source that holds them (an archive folder of a
// stopped run) passes them over.
bool isWorkFileName(const std::string& name) {
    return name == kTemporaryName || name == kUnfinishedMarkerName || name == kLockFileName;
}

// True when the walk has just created the folder: nothing in it can be there yet.
// there: the folder is there (new or not).
bool prepareDestination(const std::string& destination, const Walk& walk, bool& there) {
    there = true;
    if (fitsPath(destination)) {
        if (folderExists(destination)) {
            plat::setAttributes(destination.c_str(), 0);
            // A copy stopped in this folder left its temporary behind.
            std::string leftover = joinPath(destination, kTemporaryName);
            if (fitsPath(leftover) && plat::getAttributes(leftover.c_str()) != plat::kAttrInvalid)
                removeFile(leftover);
            return false;
        }
        makeFolderPath(destination);
        if (folderExists(destination)) {
            consoleLine("%s ... Verzeichnis neu erstellt\n", destination.c_str());
            if (walk.detailedLog)
                errorFileLine(walk.errorFilePath, "%s ... Verzeichnis neu erstellt\n",
                              destination.c_str());
            return true;
        }
    }
    // A destination beyond the path capacity is never created under a cut name.
    consoleLine("%s ... FEHLER (Verzeichnis wurde nicht erstellt)\n", destination.c_str());
    errorFileLine(walk.errorFilePath, "%s ... FEHLER (Verzeichnis wurde nicht erstellt)\n",
                  destination.c_str());
    there = false;
    return false;
}

// Missing in the destination, or there with another size or another last-write time
// (whole seconds): a copy left by a stopped or failed run is never taken for a good one.
// The source's size and time come from the listing that delivered the file.
bool needsCopy(const DirWalker& walker, const std::string& destinationFile) {
    plat::FindData there;
    if (!plat::findExact(destinationFile.c_str(), there) || (there.attributes & plat::kAttrFolder))
        return true;
    const plat::FindData& source = walker.currentFound();
    return source.fullSize != there.fullSize || source.lastWriteTime != there.lastWriteTime;
}

// Gives the destination a further name of an archive's file where the plan allows it;
// false: the file is to be copied (also where the file system takes no hard links).
// POSIX takes the source's facts from the listing that delivered it. A Windows folder
// entry may lag behind a change made through another name of the file, so there the
// file itself is asked; so it is where the file itself gets the further name, which must
// be a plain file.
bool linkInstead(const Walk& walk, const plat::FindData& found, const std::string& sourceFile,
                 const std::string& destinationFile) {
    if (walk.links->mode == LinkPlan::None) return false;
    plat::LinkFacts source;
    const bool described = plat::kIsWindows || walk.links->mode == LinkPlan::Every
                               ? plat::describeForLink(sourceFile.c_str(), source)
                               : plat::linkFactsOf(found, source);
    if (!described) return false;
    std::string existing = sourceFile;
    if (walk.links->mode == LinkPlan::Unchanged) {
        existing = walk.links->folder + destinationFile.substr(walk.topDestination.size());
        plat::LinkFacts counterpart;
        if (source.lastWriteNs == plat::kNoExactTime || existing.size() > kMaxPathText ||
            !plat::describeForLink(existing.c_str(), counterpart) || !(counterpart == source))
            return false;
    }
    return plat::makeHardLink(existing.c_str(), destinationFile.c_str()) ==
           plat::LinkResult::Linked;
}

// True when the folder's search delivered at least one file.
// A destination folder created by this walk holds none of the files yet: they are copied
// without asking for each whether it is there.
bool copyFiles(DirWalker& walker, std::string& source, const std::string& destination,
               bool newDestination, Walk& walk) {
    if (!walker.firstFile(source)) return false;
    do {
        const std::string& name = walker.currentName();
        if (isWorkFileName(name)) continue;
        std::string sourceFile = joinPath(source, name);
        std::string destinationFile = joinPath(destination, name);
        ++runCounters.filesExamined;
        CopyResult result = CopyFailed;
        bool linked = false;
        // A path beyond the capacity is reported as not copied, never cut.
        if (fitsPath(sourceFile) && fitsPath(destinationFile)) {
            const plat::FindData& found = walker.currentFound();
            const bool named = hasFurtherNames(found);
            if (!newDestination && !needsCopy(walker, destinationFile)) {
                if (named) walk.firstNames.emplace(identityOf(found), destinationFile);
                continue;
            }
            if (found.special != plat::Special::None) {
                // A link, pipe or device is kept as itself, never read or followed.
                result = plat::copyEntryItself(sourceFile.c_str(), destinationFile.c_str(), found)
                             ? Copied
                             : CopyFailed;
            } else {
                // A further name of a file copied before becomes a name of its copy; its
                // content is counted once. Where no link can be made it is copied.
                if (named) {
                    auto first = walk.firstNames.find(identityOf(found));
                    if (first != walk.firstNames.end() &&
                        plat::linkFile(first->second.c_str(), destinationFile.c_str()))
                        continue;
                }
                linked = linkInstead(walk, found, sourceFile, destinationFile);
                result = linked ? Copied : copyOneFile(sourceFile, destinationFile, &found);
                if (result == Copied && named)
                    walk.firstNames.emplace(identityOf(found), destinationFile);
            }
        }
        if (result == Copied) {
            ++runCounters.filesCopied;
            if (linked) ++runCounters.filesLinked;
            consoleLine("%s\n", sourceFile.c_str());
            if (walk.detailedLog)
                errorFileLine(walk.errorFilePath, "%s ... erfolgreich kopiert\n",
                              sourceFile.c_str());
        } else {
            ++runCounters.filesNotCopied;
            consoleLine("%s ... FEHLER\n", sourceFile.c_str());
            errorFileLine(walk.errorFilePath, "%s ... FEHLER (nicht kopiert)\n",
                          sourceFile.c_str());
        }
    } while (walker.nextFile());
    return true;
}

// A folder that is there but cannot be searched (no permission) looks like an empty one;
// its files would be lost to the backup without a word. Asked only when no file came.
bool cannotBeSearched(const std::string& source, uint32_t sourceAttributes) {
    if (sourceAttributes == plat::kAttrInvalid || !(sourceAttributes & plat::kAttrFolder))
        return false;  // gone: there is nothing left to lose
    plat::FindData found;
    plat::FindHandle search = plat::findFirst(joinPath(source, "*.*").c_str(), found);
    if (search == nullptr) return true;
    plat::findClose(search);
    return false;
}

// A folder whose files are lost to this copy stands in the summary as one item that was
// examined and not copied, so that the failures never outnumber what was examined.
void folderNotCopied(const std::string& source, const Walk& walk) {
    ++runCounters.filesExamined;
    ++runCounters.filesNotCopied;
    consoleLine("%s ... FEHLER\n", source.c_str());
    errorFileLine(walk.errorFilePath, "%s ... FEHLER (nicht kopiert)\n", source.c_str());
}

// Last, once the folder's content is complete, so that a read-only source folder does
// not keep its copy from being filled and its time stays as the source's. A source
// folder without attributes (missing) leaves the destination as it is.
void finishLevel(const std::string& source, const std::string& destination,
                 uint32_t sourceAttributes, bool destinationThere, const Walk& walk) {
    // A destination that could not be created has been reported, and so has each file.
    if (sourceAttributes == plat::kAttrInvalid || !destinationThere) return;
    if (plat::finishFolderCopy(source.c_str(), destination.c_str(),
                               settableAttributes(sourceAttributes)))
        return;
    folderNotCopied(source, walk);
}

void copyLevel(std::string source, const std::string& destination, Walk& walk, bool top);

void copySubfolders(DirWalker& walker, std::string& source, const std::string& destination,
                    bool inOwnOutput, Walk& walk) {
    if (walker.firstSubfolder(source)) {
        do {
            ++runCounters.foldersExamined;
            const std::string& name = walker.currentName();
            std::string subSource = joinPath(source, name);
            std::string subDestination = joinPath(destination, name);
            plat::FileId id;
            bool known = plat::fileIdentity(subSource.c_str(), id);
            if ((known && contains(walk.output, id)) || (inOwnOutput && isOwnFolderName(name))) {
                consoleLine("%s ... uebersprungen (Ziel der Sicherung)\n", subSource.c_str());
                if (walk.detailedLog)
                    errorFileLine(walk.errorFilePath, "%s ... uebersprungen (Ziel der Sicherung)\n",
                                  subSource.c_str());
                continue;
            }
            if (known && contains(walk.ancestors, id)) {
                consoleLine("%s ... uebersprungen (Verweis auf ein uebergeordnetes Verzeichnis)\n",
                            subSource.c_str());
                errorFileLine(walk.errorFilePath,
                              "%s ... uebersprungen (Verweis auf ein uebergeordnetes Verzeichnis)\n",
                              subSource.c_str());
                continue;
            }
            copyLevel(subSource, subDestination, walk, false);
        } while (walker.nextSubfolder());
    }
    walker.closeSearch();
}

void copyLevel(std::string source, const std::string& destination, Walk& walk, bool top) {
    DirWalker walker;
    const uint32_t sourceAttributes = plat::getAttributes(source.c_str());

    bool destinationThere = false;
    const bool newDestination = prepareDestination(destination, walk, destinationThere);
    if (top) {
        plat::FileId id;
        if (plat::fileIdentity(destination.c_str(), id)) walk.output.push_back(id);
    }
    consoleLine("pruefe %s ...\n", upperAscii(source).c_str());

    // A folder whose search pattern would not fit is reported, never searched under a
    // cut name and never passed over in silence.
    if (joinPath(source, "*.*").size() > kMaxPathText) {
        folderNotCopied(source, walk);
        finishLevel(source, destination, sourceAttributes, destinationThere, walk);
        return;
    }

    bool anyFile = copyFiles(walker, source, destination, newDestination, walk);
    walker.closeSearch();
    if (!anyFile && cannotBeSearched(source, sourceAttributes)) {
        folderNotCopied(source, walk);
        finishLevel(source, destination, sourceAttributes, destinationThere, walk);
        return;
    }

    // Taken from the text the walker completed (a bare drive means its root here).
    plat::FileId sourceId;
    bool sourceKnown = plat::fileIdentity(source.c_str(), sourceId);
    if (sourceKnown) walk.ancestors.push_back(sourceId);
    bool inOwnOutput = sourceKnown && walk.hasOwnOutput && sourceId == walk.ownOutput;

    copySubfolders(walker, source, destination, inOwnOutput, walk);

    finishLevel(source, destination, sourceAttributes, destinationThere, walk);
    if (sourceKnown) walk.ancestors.pop_back();
}

}  // namespace

int copyTree(std::string sourceFolder, const std::string& destinationFolder,
             const std::string& errorFilePath, bool detailedLog, const std::string& ownOutput,
             const LinkPlan& links) {
    Walk walk{errorFilePath, detailedLog, {}, false, {}, {}, &links, destinationFolder, {}};
    if (!ownOutput.empty()) walk.hasOwnOutput = plat::fileIdentity(ownOutput.c_str(), walk.ownOutput);
    copyLevel(std::move(sourceFolder), destinationFolder, walk, true);
    return 0;
}
