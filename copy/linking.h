// The hard links of a tree copy ("/H"): which files become further names of an archive's
// file instead of being copied, and the folders they are linked between.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"

// Where a tree copy may give a file a further name instead of copying its content.
struct LinkPlan {
    enum Mode {
        None,
        // A file whose counterpart (same relative path under `folder`) is unchanged, by
        // size, last-write time and attributes (Windows) or mode, owner, group, ACLs and
        // extended attributes (POSIX), becomes a hard link to that counterpart.
        Unchanged,
        // Every file becomes a hard link to its source file (copies of archive folders).
        Every,
    };
    Mode mode = None;
    // Unchanged, or with carry: the counterpart of the destination folder, in the newest
    // whole archive folder that holds the source (empty with carry: there is none).
    std::string folder;
    // A backup run: a file the run cannot read, or that changed during every attempt to
    // copy it, keeps its counterpart (a further name with Unchanged, else a copy), and a
    // folder it cannot list keeps the counterpart's tree. earlierName names the archive
    // folder it comes from.
    bool carry = false;
    std::string earlierName;
};

// The copies of archive folders into SICHER, WOCHEN, MONATE and JAHRE: with hard links
// ("/H") every file there is a further name of the archive folder's file.
inline LinkPlan keptCopyLinks(bool hardLinks) {
    LinkPlan plan;
    if (hardLinks) plan.mode = LinkPlan::Every;
    return plan;
}

// The folders a folder's unchanged files are linked between, held while any of its
// files waits for its link and while the walk is below the folder.
struct LinkFolders {
    plat::HeldFolder counterpart = nullptr;
    std::shared_ptr<plat::HeldFolderState> destination;  // the walk's own, shared
    LinkFolders() = default;
    LinkFolders(const LinkFolders&) = delete;
    LinkFolders& operator=(const LinkFolders&) = delete;
    ~LinkFolders() {
        plat::releaseFolder(counterpart);
    }
};

// The linking of one tree copy, from its plan. Asked by the walk for each folder and by
// the workers for each file; it keeps no state of its own between the questions.
class TreeLinks {
  public:
    // topDestination: the destination folder of the whole copy, which the plan's
    // counterpart folder stands for. The plan must outlive this.
    TreeLinks(const LinkPlan& plan, std::string topDestination)
        : plan_(plan), topDestination_(std::move(topDestination)) {}

    LinkPlan::Mode mode() const { return plan_.mode; }
    const LinkPlan& plan() const { return plan_; }
    // The counterpart of a path below the destination folder.
    std::string counterpartOf(const std::string& destination) const {
        return plan_.folder + destination.substr(topDestination_.size());
    }

    // Below this many folder levels a walk holds no counterpart folders (two open folders
    // a level); the files there are copied.
    static constexpr int kHeldLevels = 64;

    // The folders to link a folder's unchanged files between; nullptr where the plan links
    // nothing. destination: the destination folder as the walk holds it; listed: the folder
    // as its parent's listing described it, nullptr for the top; parentCounterpart: the
    // parent's counterpart folder; depth: 0 at the top.
    std::shared_ptr<const LinkFolders> holdFolders(
        const std::shared_ptr<plat::HeldFolderState>& destination,
                                                   const plat::FindData* listed,
                                                   plat::HeldFolder parentCounterpart,
                                                   int depth) const;

    // Gives the destination file a further name of an archive's file where the plan allows
    // it; false: the file is to be copied (also where the file system takes no hard
    // links). found: the source file as its folder's listing described it; folders: what
    // holdFolders gave for its folder; into: the destination's folder as the walk holds it
    // (the new name is made there, never through a link). contentAgrees (optional): asked
    // once an unchanged file's counterpart is found, before the link is made; false keeps
    // it from being linked. Safe on any thread.
    bool linkInstead(const std::string& sourceFile, const std::string& destinationFile,
                     const plat::FindData& found, const LinkFolders* folders,
                     plat::HeldFolder into,
                     const std::function<bool()>& contentAgrees = nullptr) const;

  private:
    const LinkPlan& plan_;
    std::string topDestination_;
};
