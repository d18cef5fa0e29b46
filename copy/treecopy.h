// The recursive, incremental copy of a folder tree, with its report lines and counters.
#pragma once

#include <cstdint>
#include <string>

#include "copy/linking.h"

class ChecksumIndex;
class ChecksumWriter;
class Report;

// What a tree copy proves of the files it copies ("/P"), and what it carries of a proof.
struct CopyProof {
    // A backup run: a line for every file copied or linked, in the walk's order.
    ChecksumWriter* sums = nullptr;
    // With sums and hard links: the previous archive folder's lines. An unchanged file is
    // linked only where its content hashes to its line there; otherwise (also where the
    // line is missing) it is copied afresh.
    ChecksumIndex* previous = nullptr;
    // A kept copy of an archive folder: the checksum file and the list of sources at its
    // top go along, as work files of the run's (neither reported nor counted, unless they
    // fail).
    bool carryWorkFiles = false;
};

inline CopyProof keptCopyProof() {
    CopyProof proof;
    proof.carryWorkFiles = true;
    return proof;
}

struct RunCounters {
    int32_t foldersExamined = 0;
    int32_t filesExamined = 0;
    int32_t filesCopied = 0;
    int32_t filesNotCopied = 0;
    int32_t filesLinked = 0;  // of the files copied, those made hard links
};
extern RunCounters runCounters;

// The folder that receives the run's archive folders (its target), and which of the
// folders directly in it are the run's own: where a walk passes through it, those are
// skipped, everything else in it is copied as usual.
struct OwnOutput {
    std::string folder;  // empty: none
    bool (*isOwnFolder)(const std::string& name) = nullptr;
};

// What a tree copy leaves: targetFailed when anything could not be written, linked or
// given its attributes in the destination, or a checksum line is missing: the copy is not
// whole, whatever else it holds. Failures on the source's side (a file or folder that
// cannot be read) leave it whole; they are named and counted. The source text may be
// completed to a drive root ("D:" -> "D:\"). Its lines go to report, the error file's
// detailed ones where the report takes them.
//
// The walk never enters its own output: the destination folder is skipped wherever it
// turns up inside the source, and so is a folder that leads back to one of its own
// ancestors (a link or junction). ownOutput names the folder that receives the archive
// folders (the run's target); where the walk passes through it, the archive folders and
// the retention folders in it are skipped, everything else in it is copied as usual.
//
// links: files to be linked instead of copied. A file that cannot be linked (a file
// system without hard links, another volume) is copied without a word; a linked file is
// reported and counted as copied, and in filesLinked.
// A file in the destination is left alone only when it has the source file's size and
// last-write time (at full precision), is not marked incomplete and is not the source
// file itself; any other copy of it there is replaced. A file named like one of the
// run's work files (a temporary, the unfinished mark, the lock file, the checksum file and
// its work file) cannot be kept under
// that name: it is reported and counted as not copied (the run's own lock file in its
// target aside); a leftover temporary in an existing destination folder is removed. A
// listing that fails part-way and an entry that cannot be described are reported and
// counted as not copied.
//
// Every destination folder is entered from the one above it, never through a link or
// junction; one that is a link is named with a FEHLER line and never written into, and its
// source folder counts as one item not copied. enterFrom: a folder above the destination
// (the run's target), or the destination itself, from which it is entered name by name,
// each made where missing; empty: the destination folder itself is taken as named.
// enterFromHeld: enterFrom as the caller holds it (the archive folder the run made), taken
// as it is and never looked up again by its name.
//
// proof: see CopyProof. A file whose content no longer agrees with the previous archive
// folder's line though its size and times do is reported as such (not as a failure).
//
// links.carry (a backup run): a file that cannot be read, or that changed during every
// attempt, keeps its counterpart (see LinkPlan) with a line that names the version kept;
// a folder that cannot be listed keeps the counterpart's tree.
struct TreeCopyResult {
    bool targetFailed = false;
};
TreeCopyResult copyTree(std::string sourceFolder, const std::string& destinationFolder,
                        Report& report, const OwnOutput& ownOutput = OwnOutput(),
                        const LinkPlan& links = LinkPlan(),
                        const std::string& enterFrom = std::string(),
                        const CopyProof& proof = CopyProof(),
                        plat::HeldFolder enterFromHeld = nullptr);

