#include "copy/treecopy.h"

#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "copy/destination.h"
#include "copy/earlier.h"
#include "copy/filecopy.h"
#include "copy/furthernames.h"
#include "fs/dirwalker.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "pool/orderedwork.h"
#include "pool/workers.h"
#include "proof/checksumindex.h"
#include "proof/checksumwriter.h"
#include "proof/filedigest.h"
#include "platform/platform.h"

RunCounters runCounters;

namespace {

// A destination folder held open while any of its files or subfolders is at work.
using Held = std::shared_ptr<plat::HeldFolderState>;
Held held(plat::HeldFolder folder) { return Held(folder, plat::releaseFolder); }

// One file of the walk as a worker copies it.
struct FileJob {
    std::string sourceFile;
    std::string destinationFile;
    Held into;  // the destination's folder; nullptr: it is not there
    // The source's folder, held: the file is reached through it, never by its whole path
    // (sourceFile only names it); nullptr: by its path.
    Held from;
    std::string name;
    plat::FindData found;
    bool newDestination = false;
    std::shared_ptr<const LinkFolders> linkFolders;  // with LinkPlan::Unchanged
    bool firstOfSeveral = false;  // the first name the walk met of a file with several
    // What was copied is another file than the one listed (one put in its place since):
    // no further name of the listed file becomes a name of it.
    bool copiedAnother = false;
    // The archive folder's checksum file, carried into a kept copy.
    bool workFile = false;
    // With a checksum file: the digest of the content the destination holds.
    CopyDigest hash;
    // Linked as unchanged by size and times, but the content does not hash to the
    // previous archive folder's line: copied afresh.
    bool contentChanged = false;
    // Changed: copied, but the source changed while it was read, also the second time.
    // Incomplete: copied without all of its times, mode, owner, attributes or extras.
    // Carried: the source could not be read (or changed during every attempt); its earlier
    // copy is kept. NoEarlier: it could not be read, and no earlier copy is there.
    // Unreadable: it could not be read, in a copy that keeps no earlier copies (reported as
    // Failed is, but the destination is not at fault).
    enum Outcome {
        Skipped, Copied, Linked, Failed, Changed, Incomplete, Carried, NoEarlier, Unreadable
    };
    Outcome outcome = Failed;
    // With Carried and NoEarlier: what kept the source from being read; with Carried: the
    // last-write time of the copy kept.
    plat::Failure why = plat::Failure::Other;
    bool changing = false;  // changed during every attempt rather than unreadable
    int64_t earlierWriteNs = plat::kNoExactTime;
};

struct Walk;

// What the ordered work does with the walk's files: a worker copies, the walk's thread
// reports.
struct CopyHandler {
    Walk& walk;
    void run(FileJob& job, int slot);
    // Tried once more alone: a failure may come from a copy beside it (a full disk).
    bool failed(const FileJob& job) const {
        return job.outcome == FileJob::Failed || job.outcome == FileJob::Incomplete ||
               job.outcome == FileJob::NoEarlier || job.outcome == FileJob::Unreadable;
    }
    void report(FileJob& job);
    Report::Batch reporting();
    // What is done so far is shown while the walk waits.
    void waiting();
};

using CopyWork = OrderedWork<FileJob, CopyHandler>;

struct Walk {
    Walk(Report& report, const LinkPlan& plan, const std::string& topDestination,
         const std::string& enterFrom, const CopyProof& proof)
        : report(report), links(plan, topDestination), enterFrom(enterFrom),
          topDestination(topDestination), proof(proof) {}
    Report& report;
    // Folders never walked into: the destination of the top call.
    std::vector<plat::FileId> output;
    bool hasOwnOutput = false;
    plat::FileId ownOutput;
    bool (*isOwnFolder)(const std::string& name) = nullptr;
    // The source folders from the top call down to the current one.
    std::vector<plat::FileId> ancestors;
    TreeLinks links;
    // The folder the top destination is entered from, one name after the other; empty:
    // the top destination is taken as named. Where the caller holds it, it is taken as
    // held, never looked up again by its name.
    const std::string& enterFrom;
    plat::HeldFolder enterFromHeld = nullptr;
    // The top destination folder, held for the walk: the first copies of files with
    // several names are reached from it.
    const std::string& topDestination;
    Held top;
    const CopyProof& proof;
    // One digest object and one read buffer per copy slot: a slot never copies two files
    // at once. Made when the slot first needs them.
    std::unique_ptr<plat::Sha256> hashers[kMaxCopySlots];
    std::vector<char> buffers[kMaxCopySlots];
    plat::Sha256& hasher(int slot) {
        if (!hashers[slot]) hashers[slot] = std::make_unique<plat::Sha256>();
        return *hashers[slot];
    }
    // Files with more than one name (hard links): the copies their further names become
    // names of.
    FurtherNames furtherNames{links, topDestination};
    // The destination tells names apart without regard to case.
    bool ignoresCase = false;
    CopyWork* work = nullptr;
    // Something could not be written, linked or given its attributes in the destination:
    // it is no whole copy.
    bool targetFailed = false;
};

void reportFile(FileJob& job, Walk& walk);

// The path a worker reaches the source file by: through its folder's hold where there is
// one.
std::string sourceAt(const FileJob& job) {
    return job.from ? plat::pathThrough(job.from.get(), job.name.c_str()) : job.sourceFile;
}
FileJob::Outcome copyJob(FileJob& job, Walk& walk, int slot);
void rememberFirstCopy(const FileJob& job, Walk& walk);

void CopyHandler::run(FileJob& job, int slot) { job.outcome = copyJob(job, walk, slot); }
Report::Batch CopyHandler::reporting() { return Report::Batch(walk.report); }
void CopyHandler::waiting() { walk.report.flushConsole(); }
void CopyHandler::report(FileJob& job) {
    if (job.firstOfSeveral) rememberFirstCopy(job, walk);
    reportFile(job, walk);
}

// The walk's lines: on the console, and in the error file where errorText is given.
void say(const Walk& walk, std::string console, std::string errorText = std::string()) {
    walk.work->inOrder([&walk, console = std::move(console), errorText = std::move(errorText)] {
        walk.report.consoleText(console);
        if (!errorText.empty()) walk.report.errorFileBlock(errorText);
    });
}

bool contains(const std::vector<plat::FileId>& ids, const plat::FileId& id) {
    for (const plat::FileId& known : ids)
        if (known == id) return true;
    return false;
}

bool fitsPath(const std::string& path) { return path.size() <= kMaxPathText; }

// A destination folder the copy cannot use, named: a link or junction (never entered),
// or a folder that could not be made.
void destinationRefused(const std::string& destination, bool link, Walk& walk) {
    std::string line = formatText(
        link ? "%s ... FEHLER (Verknuepfung oder kein Verzeichnis, wird nicht beschrieben)\n"
             : "%s ... FEHLER (Verzeichnis wurde nicht erstellt)\n",
        destination.c_str());
    walk.report.noteFailure();
    walk.targetFailed = true;
    say(walk, line, line);
}

// The destination folder, held: entered from its parent's held folder (or, at the top, as
// enterTopDestination enters it), made where it is missing, never through a link. fresh:
// nothing of the source can be in it yet: the walk has just made it, or it holds only the
// run's work files. nullptr (reported) when it is not there; link: it is a link, never entered.
// name: its name in parent; nullptr for the top.
Held prepareDestination(const std::string& destination, const char* name, const Held& parent,
                        Walk& walk, bool& fresh, bool& link) {
    fresh = false;
    link = false;
    if (!fitsPath(destination)) {
        // A destination beyond the path capacity is never created under a cut name.
        destinationRefused(destination, false, walk);
        return nullptr;
    }
    plat::EnterResult result = plat::EnterResult::Failed;
    std::string at = destination;
    Held folder = held(name == nullptr ? enterTopDestination(destination, walk.enterFrom,
                                                             walk.enterFromHeld, result, at)
                                       : plat::enterFolder(parent.get(), name, true, result));
    if (!folder) {
        link = result == plat::EnterResult::Link;
        destinationRefused(at, link, walk);
        return nullptr;
    }
    if (result == plat::EnterResult::Made) {
        std::string line = formatText("%s ... Verzeichnis neu erstellt\n", destination.c_str());
        say(walk, line, walk.report.detailed() ? line : std::string());
        fresh = true;
    } else {
        // Where a temporary's name would not fit, every file there fails anyway.
        fresh = fitsPath(joinPath(destination, kTemporaryName) + "99") &&
                clearExistingDestination(folder.get());
    }
    return folder;
}

// Missing in the destination, or there with another size or another last-write time
// (full range and precision), or marked incomplete: a copy left by a stopped or failed run
// is never taken for a good one. A destination that is the source file itself (a further
// name of it) is no copy of it, except where the plan makes every file one (kept copies
// with hard links). The source's size and time come from the listing that delivered the
// file.
bool needsCopy(const plat::FindData& source, const std::string& sourceFile,
               const std::string& destinationFile, plat::HeldFolder into, const std::string& name,
               const Walk& walk) {
    plat::FindData there;
    if (!plat::findExactIn(into, name.c_str(), there) ||
        (there.attributes & plat::kAttrFolder))
        return true;
    if (!isCurrentCopy(source, there)) return true;
    return walk.links.mode() != LinkPlan::Every &&
           plat::sameFile(sourceFile.c_str(), source, destinationFile.c_str(), there);
}

// With a checksum file and hard links: an unchanged file is linked only where its
// content hashes to the previous archive folder's line for it; the digest is the job's.
bool contentAgrees(FileJob& job, Walk& walk, int slot) {
    const ChecksumIndex::Entry* line =
        walk.proof.previous->find(checksumPath(walk.proof.sums->folder(), job.destinationFile));
    if (line == nullptr) return false;  // nothing to compare with: copied afresh
    plat::Sha256Digest digest{};
    if (!digestOfFile(sourceAt(job), walk.hasher(slot), walk.buffers[slot], digest)) return false;
    if (digest != line->digest) {
        job.contentChanged = true;
        return false;
    }
    job.hash.digest = digest;
    job.hash.done = true;
    return true;
}

// A file the copy could not take as it now is keeps its earlier copy where the walk
// carries them; on a worker, without a line.
FileJob::Outcome keepEarlier(FileJob& job, Walk& walk, int slot, CopyResult result,
                             bool hashing) {
    job.changing = result == SourceChanged;
    const LinkPlan& plan = walk.links.plan();
    const LinkFolders* folders = job.linkFolders.get();
    plat::FindData earlier;
    const bool earlierFile =
        plan.carry && folders != nullptr && folders->counterpart != nullptr &&
        plat::findExactIn(folders->counterpart, job.name.c_str(), earlier) &&
        earlier.special == plat::Special::None &&
        !(earlier.attributes & (plat::kAttrFolder | plat::kAttrReparsePoint));
    const Earlier how = chooseEarlier(result, plan.carry, earlierFile,
                                      walk.links.mode() == LinkPlan::Unchanged);
    switch (how) {
        case Earlier::NotWanted: return job.changing ? FileJob::Changed : FileJob::Unreadable;
        case Earlier::KeepAttempt: return FileJob::Changed;
        case Earlier::None: return FileJob::NoEarlier;
        case Earlier::Link:
        case Earlier::Copy: break;
    }
    job.hash = CopyDigest();
    if (hashing) job.hash.sha = &walk.hasher(slot);
    if (!placeEarlier(how, folders->counterpart, job.name, earlier,
                      walk.links.counterpartOf(job.destinationFile), job.destinationFile,
                      job.into.get(), slot, hashing ? &job.hash : nullptr))
        return FileJob::Failed;
    job.earlierWriteNs = earlier.lastWriteNs;
    return FileJob::Carried;
}

// What a worker does with one file; nothing here reports or counts.
// The copy itself, once the file is known to be wanted.
FileJob::Outcome copyContent(FileJob& job, Walk& walk, int slot) {
    if (job.found.special != plat::Special::None) {
        // A link, pipe or device is kept as itself, never read or followed. One that is
        // there without all of its times, owner or extras is named as a file would be.
        bool made = false;
        if (plat::copyEntryItselfIn(sourceAt(job).c_str(), job.into.get(), job.name.c_str(),
                                    job.found, &made))
            return FileJob::Copied;
        if (!made) return FileJob::Failed;
        // Never taken for a current copy by a later run, whatever of it was kept.
        plat::setFileTimesIn(job.into.get(), job.name.c_str(), plat::kNoExactTime,
                             plat::kNoExactTime, kIncompleteCopyTimeNs);
        return FileJob::Incomplete;
    }
    const bool hashing = walk.proof.sums != nullptr && !job.workFile;
    job.hash = CopyDigest();
    job.contentChanged = false;
    std::function<bool()> agrees;
    if (hashing && walk.proof.previous != nullptr)
        agrees = [&job, &walk, slot] { return contentAgrees(job, walk, slot); };
    const std::string source = sourceAt(job);
    if (walk.links.linkInstead(source, job.destinationFile, job.found,
                               job.linkFolders.get(), job.into.get(), agrees))
        return FileJob::Linked;
    if (hashing) job.hash.sha = &walk.hasher(slot);
    CopiedIdentity copied;
    const CopyResult result = copyOneFile(source, job.destinationFile, &job.found, slot,
                                          job.into.get(), hashing ? &job.hash : nullptr, &job.why,
                                          &copied, job.from.get());
    job.copiedAnother = copied.inode != 0 && job.found.inode != 0 &&
                        (copied.inode != job.found.inode || copied.device != job.found.device);
    switch (result) {
        case Copied: return FileJob::Copied;
        case MetadataFailed: return FileJob::Incomplete;
        case SourceChanged:
        case SourceUnreadable: return keepEarlier(job, walk, slot, result, hashing);
        default: return FileJob::Failed;
    }
}

FileJob::Outcome copyJob(FileJob& job, Walk& walk, int slot) {
    // A path beyond the capacity is reported as not copied, never cut; a file whose
    // destination folder is not there cannot be copied.
    if (!fitsPath(job.sourceFile) || !fitsPath(job.destinationFile) || !job.into)
        return FileJob::Failed;
    if (!job.newDestination &&
        !needsCopy(job.found, sourceAt(job), job.destinationFile, job.into.get(), job.name, walk))
        return FileJob::Skipped;
    return copyContent(job, walk, slot);
}

// The archive folder's checksum file in a kept copy: said and counted only where it failed.
void reportWorkFile(const FileJob& job, Walk& walk) {
    if (job.outcome == FileJob::Skipped || job.outcome == FileJob::Copied ||
        job.outcome == FileJob::Linked)
        return;
    // Counted, so that a kept copy without its proof is not declared whole.
    walk.targetFailed = true;
    ++runCounters.filesExamined;
    ++runCounters.filesNotCopied;
    walk.report.failureLine("%s ... FEHLER\n", job.sourceFile.c_str());
    walk.report.errorFileLine("%s ... FEHLER (nicht kopiert)\n", job.sourceFile.c_str());
}

// The line of a file the destination holds whole. Where the copy gave no digest (the
// file was there already), the destination is read for it.
void addChecksumLine(FileJob& job, Walk& walk) {
    if (job.found.special != plat::Special::None) return;  // no content of its own
    if (!job.hash.done)
        job.hash.done =
            digestOfFile(job.destinationFile, walk.hasher(0), walk.buffers[0], job.hash.digest);
    if (job.hash.done) {
        walk.proof.sums->add(job.destinationFile, job.hash.digest);
        return;
    }
    // The checksum file cannot be complete.
    walk.targetFailed = true;
    walk.report.failureLine("%s ... FEHLER (keine Pruefsumme)\n", job.sourceFile.c_str());
    walk.report.errorFileLine("%s ... FEHLER (keine Pruefsumme)\n", job.sourceFile.c_str());
}

// The line of a file whose earlier copy was kept, or that has none.
void reportEarlier(const FileJob& job, Walk& walk) {
    ++runCounters.filesNotCopied;
    const char* source = job.sourceFile.c_str();
    if (job.outcome == FileJob::NoEarlier) {
        walk.report.failureLines(
            formatText("%s ... FEHLER (nicht kopiert, keine fruehere Sicherung)\n", source));
        return;
    }
    const char* words = job.changing ? "waehrend des Kopierens geaendert" : failureWords(job.why);
    walk.report.failureLines(formatText(
        "%s ... FEHLER (nicht kopiert: %s; Stand vom %s aus %s beibehalten)\n", source, words,
        earlierTimeText(job.earlierWriteNs).c_str(), walk.links.plan().earlierName.c_str()));
}

// The file's line and counts, in the walk's order.
void reportFile(FileJob& job, Walk& walk) {
    if (job.workFile) return reportWorkFile(job, walk);
    ++runCounters.filesExamined;
    if (job.contentChanged) {
        // Not an error: the run copied the file afresh, but the source may be damaged.
        walk.report.bothLines(
            formatText("%s ... Inhalt geaendert bei unveraendertem Zeitstempel (neu kopiert)\n",
                       job.sourceFile.c_str()));
    }
    // A file that failed or changed while it was copied gets no line: its content is not
    // what the source held.
    const bool whole = job.outcome == FileJob::Skipped || job.outcome == FileJob::Copied ||
                       job.outcome == FileJob::Linked || job.outcome == FileJob::Incomplete ||
                       job.outcome == FileJob::Carried;
    if (walk.proof.sums != nullptr && whole) addChecksumLine(job, walk);
    if (job.outcome == FileJob::Skipped) return;
    if (job.outcome == FileJob::Carried || job.outcome == FileJob::NoEarlier)
        return reportEarlier(job, walk);
    const char* source = job.sourceFile.c_str();
    // What could not be written, linked or described in the destination leaves it no whole
    // copy; a path beyond the capacity is the source's matter.
    if (job.outcome == FileJob::Incomplete ||
        (job.outcome == FileJob::Failed && job.into && fitsPath(job.sourceFile) &&
         fitsPath(job.destinationFile)))
        walk.targetFailed = true;
    // A copy that is there but not whole: its line says why. Where the walk carries earlier
    // copies, a file that changed during every attempt keeps its last one only where it has
    // none.
    const char* flaw = job.outcome == FileJob::Changed
                           ? (walk.links.plan().carry
                                  ? "FEHLER (Datei wurde waehrend des Kopierens geaendert, Kopie "
                                    "moeglicherweise inkonsistent)"
                                  : "FEHLER (Datei wurde waehrend des Kopierens geaendert)")
                       : job.outcome == FileJob::Incomplete
                           ? "FEHLER (Zeiten, Rechte oder Attribute nicht uebernommen)"
                           : nullptr;
    if (flaw != nullptr) {
        ++runCounters.filesNotCopied;
        walk.report.failureLine("%s ... %s\n", source, flaw);
        walk.report.errorFileLine("%s ... %s\n", source, flaw);
    } else if (job.outcome != FileJob::Failed && job.outcome != FileJob::Unreadable) {
        ++runCounters.filesCopied;
        if (job.outcome == FileJob::Linked) ++runCounters.filesLinked;
        walk.report.consoleLine("%s\n", source);
        if (walk.report.detailed())
            walk.report.errorFileLine("%s ... erfolgreich kopiert\n", source);
    } else {
        ++runCounters.filesNotCopied;
        walk.report.failureLine("%s ... FEHLER\n", source);
        walk.report.errorFileLine("%s ... FEHLER (nicht kopiert)\n", source);
    }
}

// Where the copy of a file's name is the first good one, the further names become names
// of it: carried out in the walk's order.
void rememberFirstCopy(const FileJob& job, Walk& walk) {
    // A kept earlier copy is no copy of this source file: no further name goes to it.
    walk.furtherNames.copied(job.found,
                             job.outcome == FileJob::Failed || job.outcome == FileJob::Carried ||
                                 job.outcome == FileJob::Unreadable ||
                                 job.outcome == FileJob::NoEarlier || job.copiedAnother,
                             job.outcome == FileJob::Linked && walk.links.mode() == LinkPlan::Every,
                             job.destinationFile, job.hash);
}

// The further name still names the file its listing described: another file put in its
// place since (an editor's save by rename) is copied as itself, never given the content of
// the file it replaced. Asked where the listing tells identities.
bool stillListed(const FileJob& job) {
    if (!job.from || job.found.inode == 0) return true;
    plat::FindData now;
    return plat::findExactIn(job.from.get(), job.name.c_str(), now) &&
           now.inode == job.found.inode && now.device == job.found.device &&
           now.special == plat::Special::None;
}

// A further name of a file met before becomes a name of its copy; its content is counted
// once. Where no link can be made it is copied. Carried out in the walk's order, on the
// walk's thread, once the copy of the name met first is complete.
void copyFurtherName(FileJob& job, Walk& walk) {
    if (!fitsPath(job.sourceFile) || !fitsPath(job.destinationFile) || !job.into) {
        job.outcome = FileJob::Failed;
    } else if (!job.newDestination &&
               !needsCopy(job.found, sourceAt(job), job.destinationFile, job.into.get(), job.name, walk)) {
        job.outcome = FileJob::Skipped;
        rememberFirstCopy(job, walk);
    } else {
        if (stillListed(job) &&
            walk.furtherNames.link(job.found, sourceAt(job), job.destinationFile, job.into.get(),
                                   job.name, walk.top.get(), job.hash)) {
            ++runCounters.filesExamined;
            if (walk.proof.sums != nullptr) addChecksumLine(job, walk);
            return;
        }
        job.outcome = copyContent(job, walk, 0);
        rememberFirstCopy(job, walk);
    }
    reportFile(job, walk);
}

// An entry of the source that this copy loses, named with the reason; it stands in the
// summary as one item examined and not copied.
void entryNotCopied(const std::string& path, const char* reason, const Walk& walk) {
    walk.work->inOrder([&walk, path, reason] {
        ++runCounters.filesExamined;
        ++runCounters.filesNotCopied;
        walk.report.failureLine("%s ... FEHLER (%s)\n", path.c_str(), reason);
        walk.report.errorFileLine("%s ... FEHLER (%s)\n", path.c_str(), reason);
    });
}

// The names of one source folder's entries as its destination tells them apart. Where
// that ignores case (Windows, a FAT disk), an entry whose name only differs in case from
// one before it would be laid over that one's copy (a file) or mixed into it (a folder):
// it is named instead.
using TakenNames = std::unordered_set<std::string>;
bool nameTaken(TakenNames& taken, const std::string& name, const std::string& source,
               const Walk& walk) {
    if (!walk.ignoresCase || taken.insert(plat::nameKey(name)).second) return false;
    entryNotCopied(joinPath(source, name),
                   "Name unterscheidet sich nur in Gross-/Kleinschreibung, nicht kopiert", walk);
    return true;
}

// A name that a Windows folder cannot hold, listed from a share of another system (a
// Samba or Linux source): a ':' would make the copy a stream of another file, and the
// others no file at all. It is named, never written under another meaning.
bool notAWindowsName(const std::string& name, const std::string& source, const Walk& walk) {
    if (!plat::kIsWindows) return false;
    for (unsigned char c : name) {
        if (c >= 0x20 && std::strchr(":*?\"<>|", c) == nullptr) continue;
        entryNotCopied(joinPath(source, name), "Name unter Windows nicht zulaessig, nicht kopiert",
                       walk);
        return true;
    }
    return false;
}

// True when the folder's search delivered at least one file.
// A destination folder created by this walk holds none of the files yet: they are copied
// without asking for each whether it is there. inOwnOutput: the folder is the run's
// target, whose lock file is the run's own.
bool copyFiles(DirWalker& walker, std::string& source, const std::string& destination,
               const Held& into, const Held& from, bool newDestination,
               const std::shared_ptr<const LinkFolders>& linkFolders, bool inOwnOutput,
               bool top, TakenNames& taken, Walk& walk) {
    if (!walker.firstFile(source)) return false;
    do {
        const std::string& name = walker.currentName();
        // A kept copy carries its archive folder's proof.
        const bool carried = top && walk.proof.carryWorkFiles &&
                             (name == kChecksumFileName || name == kSourcesFileName);
        if (isWorkFileName(name) && !carried) {
            // The copy would take it for a leftover of its own: it is not passed over in
            // silence.
            if (!(inOwnOutput && name == kLockFileName))
                entryNotCopied(joinPath(source, name),
                               "Name einer Arbeitsdatei der Datensicherung, nicht kopiert", walk);
            continue;
        }
        if (notAWindowsName(name, source, walk) || nameTaken(taken, name, source, walk)) continue;
        FileJob job;
        job.sourceFile = joinPath(source, name);
        job.destinationFile = joinPath(destination, name);
        job.into = into;
        job.from = from;
        job.name = name;
        job.found = walker.currentFound();
        job.newDestination = newDestination;
        job.linkFolders = linkFolders;
        job.workFile = carried;
        // The first name of a file with several is copied like any other file; the further
        // names wait for its copy.
        if (FurtherNames::hasSeveral(job.found) && walk.furtherNames.metBefore(job.found)) {
            walk.work->inOrder([&walk, job = std::move(job)]() mutable { copyFurtherName(job, walk); });
        } else {
            job.firstOfSeveral = FurtherNames::hasSeveral(job.found);
            const uint64_t bytes = job.found.fullSize;
            walk.work->give(std::move(job), bytes);
        }
    } while (walker.nextFile());
    return true;
}

// A folder that is there but could not be searched (no permission, a read error) looks
// like an empty one; its files would be lost to the backup without a word. A second
// search that succeeds does not bring them back: they were not copied.
bool cannotBeSearched(uint32_t sourceAttributes) {
    // Gone: there is nothing left to lose.
    return sourceAttributes != plat::kAttrInvalid && (sourceAttributes & plat::kAttrFolder);
}

// A folder whose files are lost to this copy stands in the summary as one item that was
// examined and not copied, so that the failures never outnumber what was examined.
void folderNotCopied(const std::string& source, const Walk& walk) {
    walk.work->inOrder([&walk, source] {
        ++runCounters.filesExamined;
        ++runCounters.filesNotCopied;
        walk.report.failureLine("%s ... FEHLER\n", source.c_str());
        walk.report.errorFileLine("%s ... FEHLER (nicht kopiert)\n", source.c_str());
    });
}

// Last, once the folder's content is complete, so that a read-only source folder does
// not keep its copy from being filled and its time stays as the source's. A source
// folder without attributes (missing) leaves the destination as it is. from: the source
// folder's hold, through which its owner, extras and times are read (kept until then);
// without one, unheld names the path they are read by (empty: the attributes alone).
// Carried out once every file of the folder is complete.
void finishLevel(const std::string& source, const Held& from, std::string unheld,
                 const Held& destination, uint32_t sourceAttributes, Walk& walk) {
    // A destination that could not be created has been reported, and so has each file.
    if (sourceAttributes == plat::kAttrInvalid || !destination) return;
    walk.work->inOrder([&walk, source, from, unheld = std::move(unheld), destination,
                        sourceAttributes] {
        const std::string access = from ? plat::pathThrough(from.get(), "") : unheld;
        if (!plat::finishFolderCopyIn(access.c_str(), destination.get(),
                                      plat::settableAttributes(sourceAttributes))) {
            walk.targetFailed = true;
            folderNotCopied(source, walk);
        }
    });
}

// The nested copy of an earlier tree says nothing of its own: its folder's line does.
class QuietReport : public Report {
public:
    ~QuietReport() override { flushConsole(); }

protected:
    void writeConsole(const std::string&) override {}
    bool appendToErrorFile(const std::string&, bool&) override { return true; }
};

// Why a held folder could not be listed, asked once more of the system.
plat::Failure whyNotListed(plat::HeldFolder folder) {
    plat::FindData found;
    plat::FindHandle search = plat::findFirstIn(folder, found, plat::FindKind::Entries);
    if (search == nullptr) return plat::lastFailure();
    plat::findClose(search);
    return plat::Failure::Other;
}

// A source folder the walk cannot list (why: the reason) keeps its earlier copy: the
// counterpart's tree goes into the destination (further names of its files with hard
// links), as one item not copied, with one line that counts its files.
// False where there is none (said so).
bool keepEarlierFolder(const std::string& source, const std::string& destination,
                       const Held& into, const std::shared_ptr<const LinkFolders>& links,
                       plat::Failure why, Walk& walk) {
    if (!into || !links || !links->counterpart) {
        walk.work->inOrder([&walk, source] {
            ++runCounters.filesExamined;
            ++runCounters.filesNotCopied;
            walk.report.failureLines(formatText(
                "%s ... FEHLER (nicht kopiert, keine fruehere Sicherung)\n", source.c_str()));
        });
        return false;
    }
    walk.work->inOrder([&walk, source, destination, into, links, why] {
        ++runCounters.filesExamined;
        ++runCounters.filesNotCopied;
        const RunCounters outer = runCounters;
        runCounters = RunCounters{};
        QuietReport quiet;
        const LinkPlan plan = keptCopyLinks(walk.links.mode() == LinkPlan::Unchanged);
        CopyProof proof;
        proof.sums = walk.proof.sums;
        const TreeCopyResult nested =
            copyTree(walk.links.counterpartOf(destination), destination, quiet, OwnOutput(), plan,
                     destination, proof, into.get());
        const int32_t kept = runCounters.filesCopied;
        // What of the earlier tree could not be placed leaves the destination no whole copy;
        // what of it cannot be read (a folder the source never let the run list, kept with
        // the source's closed mode) is no fault of the destination's: the line counts only
        // what was kept.
        if (nested.targetFailed) walk.targetFailed = true;
        runCounters = outer;
        walk.report.failureLines(formatText(
            "%s ... FEHLER (Verzeichnis nicht lesbar: %s; %i Dateien vom Stand aus %s "
            "beibehalten)\n",
            source.c_str(), failureWords(why), static_cast<int>(kept),
            walk.links.plan().earlierName.c_str()));
    });
    return true;
}

// One folder of the walk while its subfolders are gone through: the walk keeps a stack of
// them instead of a call per level, so that only the path's capacity limits its depth.
struct Level {
    std::string source;
    std::string destination;
    DirWalker walker;  // its subfolders, as its file pass met them
    Held into;         // the destination folder
    Held from;         // the source folder; nullptr: reached by its path (a top not held)
    std::shared_ptr<const LinkFolders> links;
    uint32_t sourceAttributes = plat::kAttrInvalid;
    bool sourceKnown = false;
    plat::FileId sourceId;
    bool inOwnOutput = false;
    int depth = 0;
    TakenNames taken;
    bool started = false;  // its subfolder pass has begun
    std::string access() const { return from ? plat::pathThrough(from.get(), "") : source; }
};

// The source folder of a level, held: the top as given (a drive whose network connection
// is down is reconnected first), a subfolder entered from its parent's hold and checked to
// be what the parent's listing described. result and why: where it could not be entered.
Held holdSource(const std::string& source, const plat::FindData* listed, const Level* parent,
                plat::SourceEnter& result, plat::Failure& why) {
    result = plat::SourceEnter::Entered;
    why = plat::Failure::Other;
    if (listed == nullptr) {
        plat::HeldFolder top = plat::holdSourceFolder(source.c_str());
        if (top == nullptr) {
            reconnectForPath(source);
            top = plat::holdSourceFolder(source.c_str());
        }
        return top ? held(top) : nullptr;
    }
    // Below a top that could not be held, as the listing by path found it.
    if (!parent->from) return nullptr;
    return held(plat::enterSourceFolder(parent->from.get(), listed->name, *listed, result, why));
}

// Prepares one folder of the walk, copies its files and says what it could not list.
// nullptr when it is done with (its subfolders are not to be walked); otherwise the level
// whose subfolders come next. listed: the folder as its parent's listing described it
// (nullptr for the top); parent: the level above (nullptr for the top).
std::unique_ptr<Level> enterLevel(std::string source, std::string destination, Walk& walk,
                                  const plat::FindData* listed, const Level* parent) {
    const bool top = listed == nullptr;
    auto level = std::make_unique<Level>();
    Level& l = *level;
    l.depth = top ? 0 : parent->depth + 1;
    // A subfolder is taken as its parent's listing described it.
    l.sourceAttributes = top ? plat::getAttributes(source.c_str()) : listed->attributes;
    l.sourceKnown = !top && plat::listedIdentity(*listed, l.sourceId);

    bool newDestination = false, link = false;
    l.into = prepareDestination(destination, top ? nullptr : listed->name,
                                top ? Held() : parent->into, walk, newDestination, link);
    if (link) {
        // Never written into: the source folder's files are lost to this copy, and said.
        folderNotCopied(source, walk);
        return nullptr;
    }
    if (top) {
        walk.top = l.into;
        walk.ignoresCase = l.into != nullptr && ignoresCase(destination);
        plat::FileId id;
        if (plat::fileIdentity(destination.c_str(), id)) walk.output.push_back(id);
    }
    say(walk, formatText("pruefe %s ...\n", upperAscii(source).c_str()));

    // A folder whose search pattern would not fit is reported, never searched under a
    // cut name and never passed over in silence.
    if (joinPath(source, "*.*").size() > kMaxPathText) {
        entryNotCopied(source, "Pfad zu lang, wird nicht gesichert", walk);
        finishLevel(source, nullptr, std::string(), l.into, l.sourceAttributes, walk);
        return nullptr;
    }

    l.links = l.into ? walk.links.holdFolders(l.into, listed,
                                              top || !parent->links ? nullptr
                                                                    : parent->links->counterpart,
                                              l.depth)
                     : nullptr;
    // Taken from the completed text (a bare drive means its root here).
    completeDriveRoot(source);
    plat::SourceEnter entered = plat::SourceEnter::Entered;
    plat::Failure why = plat::Failure::Other;
    l.from = holdSource(source, listed, parent, entered, why);
    if (entered == plat::SourceEnter::Gone) return nullptr;  // nothing left to lose
    if (entered != plat::SourceEnter::Entered) {
        // Closed to the run, or another entry in its place (never followed): its files
        // are lost to this copy unless the earlier ones are kept.
        if (walk.links.plan().carry &&
            keepEarlierFolder(source, destination, l.into, l.links, why, walk))
            return nullptr;
        if (!walk.links.plan().carry) folderNotCopied(source, walk);
        // The listing's attributes alone: nothing is read through what took its place.
        const bool refused = entered == plat::SourceEnter::Refused;
        finishLevel(source, nullptr, plat::kIsWindows && refused ? source : std::string(), l.into,
                    l.sourceAttributes, walk);
        return nullptr;
    }
    l.walker.listIn(l.from.get());
    if (!l.sourceKnown)
        l.sourceKnown = l.from ? plat::fileIdentity(l.access().c_str(), l.sourceId)
                               : plat::fileIdentity(source.c_str(), l.sourceId);
    l.inOwnOutput = l.sourceKnown && walk.hasOwnOutput && l.sourceId == walk.ownOutput;
    bool anyFile = copyFiles(l.walker, source, destination, l.into, l.from, newDestination,
                             l.links, l.inOwnOutput, top, l.taken, walk);
    l.walker.closeSearch();
    // What the listing met but could not deliver is lost to this copy unless it is said:
    // an entry that cannot be described, a listing that failed part-way (never taken for
    // the folder's end). The subfolder pass lists such a folder once more; what it meets
    // then has been said here already.
    for (const std::string& name : l.walker.undescribed())
        entryNotCopied(joinPath(source, name), "Eintrag kann nicht gelesen werden", walk);
    if (l.walker.listingFailed())
        entryNotCopied(source, "Verzeichnis konnte nicht vollstaendig gelesen werden", walk);
    if (!anyFile && !l.walker.folderListed() && !l.walker.listingFailed()) {
        // Not listed at all: gone since its parent was listed, or closed to the run.
        plat::FindData now;
        if (l.from) l.sourceAttributes = plat::describeHeld(l.from.get(), now)
                                             ? now.attributes
                                             : plat::kAttrInvalid;
        else l.sourceAttributes = plat::getAttributes(source.c_str());
        if (cannotBeSearched(l.sourceAttributes)) {
            if (walk.links.plan().carry) {
                // The earlier copy keeps its own attributes and times as well: the source's
                // would close the folder to the next run.
                const plat::Failure notListed =
                    l.from ? whyNotListed(l.from.get()) : plat::Failure::Other;
                if (keepEarlierFolder(source, destination, l.into, l.links, notListed, walk))
                    return nullptr;
            } else {
                folderNotCopied(source, walk);
            }
            finishLevel(source, l.from, source, l.into, l.sourceAttributes, walk);
            return nullptr;
        }
    }
    l.source = std::move(source);
    l.destination = std::move(destination);
    if (l.sourceKnown) walk.ancestors.push_back(l.sourceId);
    return level;
}

// The level's next subfolder to walk into: false when its subfolders are done.
bool nextSubfolder(Level& l, Walk& walk) {
    for (;;) {
        const bool got = l.started ? l.walker.nextSubfolder() : l.walker.firstSubfolder(l.source);
        l.started = true;
        if (!got) return false;
        ++runCounters.foldersExamined;
        const std::string& name = l.walker.currentName();
        const std::string subSource = joinPath(l.source, name);
        plat::FileId id;
        const bool known =
            plat::listedIdentity(l.walker.currentFound(), id) ||
            plat::fileIdentity(l.from ? plat::pathThrough(l.from.get(), name.c_str()).c_str()
                                      : subSource.c_str(),
                               id);
        if ((known && contains(walk.output, id)) ||
            (l.inOwnOutput && walk.isOwnFolder != nullptr && walk.isOwnFolder(name))) {
            std::string line =
                formatText("%s ... uebersprungen (Ziel der Sicherung)\n", subSource.c_str());
            say(walk, line, walk.report.detailed() ? line : std::string());
            continue;
        }
        if (known && contains(walk.ancestors, id)) {
            std::string line = formatText(
                "%s ... uebersprungen (Verweis auf ein uebergeordnetes Verzeichnis)\n",
                subSource.c_str());
            say(walk, line, line);
            continue;
        }
        if (notAWindowsName(name, l.source, walk) || nameTaken(l.taken, name, l.source, walk))
            continue;
        return true;
    }
}

// The walk: folder after folder, depth first, each folder's files before its subfolders
// and its own attributes last.
void walkTree(std::string source, const std::string& destination, Walk& walk) {
    std::vector<std::unique_ptr<Level>> levels;
    if (auto top = enterLevel(std::move(source), destination, walk, nullptr, nullptr))
        levels.push_back(std::move(top));
    while (!levels.empty()) {
        Level& l = *levels.back();
        if (nextSubfolder(l, walk)) {
            const plat::FindData listed = l.walker.currentFound();
            const std::string& name = l.walker.currentName();
            if (auto sub = enterLevel(joinPath(l.source, name), joinPath(l.destination, name),
                                      walk, &listed, &l))
                levels.push_back(std::move(sub));
            continue;
        }
        l.walker.closeSearch();
        finishLevel(l.source, l.from, l.source, l.into, l.sourceAttributes, walk);
        if (l.sourceKnown) walk.ancestors.pop_back();
        levels.pop_back();
    }
}

}  // namespace

TreeCopyResult copyTree(std::string sourceFolder, const std::string& destinationFolder, Report& report,
             const OwnOutput& ownOutput, const LinkPlan& links, const std::string& enterFrom,
             const CopyProof& proof, plat::HeldFolder enterFromHeld) {
    Walk walk(report, links, destinationFolder, enterFrom, proof);
    walk.enterFromHeld = enterFromHeld;
    if (!ownOutput.folder.empty())
        walk.hasOwnOutput = plat::fileIdentity(ownOutput.folder.c_str(), walk.ownOutput);
    walk.isOwnFolder = ownOutput.isOwnFolder;
    CopyHandler handler{walk};
    CopyWork work(copyWorkers(), handler);
    walk.work = &work;
    walkTree(std::move(sourceFolder), destinationFolder, walk);
    work.finish();
    TreeCopyResult result;
    result.targetFailed = walk.targetFailed;
    return result;
}
