#include "copy/linking.h"

#include "fs/paths.h"

// The counterpart is reached from its parent's by name, never through a link: a folder of
// the previous archive that is a link (the source had one there) must not lead the run to
// files outside the archives. Without both folders nothing is linked.
std::shared_ptr<const LinkFolders> TreeLinks::holdFolders(
    const std::shared_ptr<plat::HeldFolderState>& destination, const plat::FindData* listed,
    plat::HeldFolder parentCounterpart, int depth) const {
    const bool carries = plan_.carry && !plan_.folder.empty();
    if (plan_.mode != LinkPlan::Unchanged && !carries) return nullptr;
    auto held = std::make_shared<LinkFolders>();
    if (depth >= kHeldLevels) return held;
    held->counterpart = listed == nullptr ? plat::holdFolder(plan_.folder.c_str())
                                          : plat::holdFolderIn(parentCounterpart, listed->name);
    if (held->counterpart) held->destination = destination;
    return held;
}

// POSIX takes the source's facts from the listing that delivered it. A Windows folder
// entry may lag behind a change made through another name of the file, so there the
// file itself is asked; so it is where the file itself gets the further name, which must
// be a plain file.
bool TreeLinks::linkInstead(const std::string& sourceFile, const std::string& destinationFile,
                            const plat::FindData& found, const LinkFolders* held,
                            plat::HeldFolder into,
                            const std::function<bool()>& contentAgrees) const {
    const LinkPlan::Mode mode = plan_.mode;
    if (mode == LinkPlan::None) return false;
    // Unchanged: the counterpart is the same name in the held counterpart folder; where
    // there is none, the source is not asked either.
    if (mode == LinkPlan::Unchanged &&
        (!held || !held->counterpart || !held->destination ||
         plan_.folder.size() + (destinationFile.size() - topDestination_.size()) > kMaxPathText))
        return false;
    plat::LinkFacts source;
    const bool described = plat::kIsWindows || mode == LinkPlan::Every
                               ? plat::describeForLink(sourceFile.c_str(), source)
                               : plat::linkFactsOf(found, source);
    if (!described) return false;
    if (mode == LinkPlan::Every)
        return plat::makeHardLinkTo(sourceFile.c_str(), into, found.name) ==
               plat::LinkResult::Linked;
    if (source.lastWriteNs == plat::kNoExactTime) return false;
    const char* name = found.name;
    plat::LinkFacts counterpart;
    if (!plat::describeForLinkIn(held->counterpart, name, counterpart) || !(counterpart == source))
        return false;
    // A source restored by a hard link from the archive is the counterpart itself: a
    // further name of it would be no backup, and the next change of the source would
    // change every archive that holds it. It is copied instead.
    const std::string counterpartPath = plan_.folder + destinationFile.substr(topDestination_.size());
    if (plat::sameFile(counterpartPath.c_str(), counterpart, sourceFile.c_str(), source))
        return false;
    if (!plat::sameKeptExtrasIn(sourceFile.c_str(), held->counterpart, name)) return false;
    // Last, as it reads the whole source.
    if (contentAgrees && !contentAgrees()) return false;
    return plat::makeHardLinkIn(held->counterpart, name, held->destination.get(), name) ==
           plat::LinkResult::Linked;
}
