// Files with more than one name (hard links) in a tree copy: their content counts once,
// and their names become names of one file in the copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "copy/filecopy.h"
#include "copy/identityset.h"
#include "copy/linking.h"
#include "platform/platform.h"

// The walk meets the names of a file in its order: the first one is copied like any other
// file, each further one waits until that copy is complete and then becomes a name of it.
// Kept on the walk's thread.
class FurtherNames {
  public:
    // links: the copy's linking; topDestination: the copy's destination folder. Both must
    // outlive this.
    FurtherNames(const TreeLinks& links, const std::string& topDestination)
        : links_(links), topDestination_(topDestination) {}

    // A file whose names may be met more than once.
    static bool hasSeveral(const plat::FindData& found) {
        return found.linkCount > 1 && found.special == plat::Special::None;
    }

    // True when a name of the file was met before; the first name is remembered.
    bool metBefore(const plat::FindData& found) {
        return !namesMet_.insert(found.device, found.inode);
    }

    // The copy of a name is complete: where it is the first good one, the further names
    // become names of it. failed: no copy was made. isSource: the copy is a further name
    // of the source file itself (a linked kept copy): each further name is then linked to
    // its own source name, and nothing by path needs keeping. copyPath and hash: the
    // copy's path and its digest (with a checksum file).
    void copied(const plat::FindData& found, bool failed, bool isSource,
                const std::string& copyPath, const CopyDigest& hash);

    // Makes a further name of a file met before a name of its copy, in the destination
    // folder into (held) under name; top: the copy's destination folder as the walk holds
    // it, from which the first copy is reached one name after the other, never through a
    // link. hash takes the first copy's digest. False: no copy to link to, or no link
    // could be made (the name is then copied).
    bool link(const plat::FindData& found, const std::string& sourceFile,
              const std::string& destinationFile, plat::HeldFolder into, const std::string& name,
              plat::HeldFolder top, CopyDigest& hash) const;

  private:
    struct FirstCopy {
        std::string path;
        CopyDigest hash;
    };
    const TreeLinks& links_;
    const std::string& topDestination_;
    IdentitySet namesMet_;
    IdentitySet sourceIsCopy_;
    std::map<std::pair<uint64_t, uint64_t>, FirstCopy> firstCopies_;
};
