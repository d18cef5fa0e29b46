#include "copy/treecopy.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "copy/filecopy.h"
#include "fs/dirwalker.h"
#include "fs/fileops.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "platform/platform.h"

RunCounters runCounters;

int copyWorkers() {
    // Read once, before any worker runs.
    static const int workers = [] {
        const char* text = std::getenv("VAULTIX_WORKERS");
        if (text == nullptr || *text == '\0') return kDefaultCopyWorkers;
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        if (*end != '\0' || n < 1 || n > kMaxCopyWorkers) return kDefaultCopyWorkers;
        return static_cast<int>(n);
    }();
    return workers;
}

namespace {

class OrderedWork;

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
    OrderedWork* work = nullptr;
};

// The folders a folder's unchanged files are linked between, held while any of its
// files waits for its link and while the walk is below the folder.
struct LinkFolders {
    plat::HeldFolder counterpart = nullptr;
    plat::HeldFolder destination = nullptr;
    LinkFolders() = default;
    LinkFolders(const LinkFolders&) = delete;
    LinkFolders& operator=(const LinkFolders&) = delete;
    ~LinkFolders() {
        plat::releaseFolder(counterpart);
        plat::releaseFolder(destination);
    }
};

// One file of the walk as a worker copies it.
struct FileJob {
    std::string sourceFile;
    std::string destinationFile;
    plat::FindData found;
    bool newDestination = false;
    std::shared_ptr<const LinkFolders> linkFolders;  // with LinkPlan::Unchanged
    enum Outcome { Skipped, Copied, Linked, Failed } outcome = Failed;
};

void reportFile(const FileJob& job, const Walk& walk);
FileJob::Outcome copyJob(const FileJob& job, const Walk& walk, int slot);

// Copies files on worker threads while the walk goes on, and lets everything the user
// sees happen in the walk's order: each line, count and ordered step waits in a queue
// until everything before it is done, and is then carried out on the walk's thread. So
// the report of a run is the same whether one file is copied at a time or several.
// Files of a folder go to a worker a few at a time: a file that only needs a link is done
// in about the time that handing it over takes. Memory stays bounded: the walk waits
// while too many files and lines are queued.
class OrderedWork {
public:
    OrderedWork(int workers, Walk& walk) : walk_(walk) {
        // Slot 0 belongs to the walk's thread (ordered steps copy there too); a worker
        // copies through its own slot, so that no two copies share a temporary.
        try {
            for (int slot = 1; workers > 1 && slot <= workers; ++slot)
                threads_.emplace_back([this, slot] { serve(slot); });
        } catch (...) {
            // Fewer workers (none) are still a complete backup.
        }
    }
    ~OrderedWork() { finish(); }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // A console line, and where errorText is not empty an error-file text.
    void say(std::string console, std::string errorText = std::string()) {
        handOver();
        if (canActNow()) {
            emitText(console, errorText);
            return;
        }
        auto item = std::make_unique<Item>();
        item->console = std::move(console);
        item->errorText = std::move(errorText);
        push(std::move(item));
    }

    // A step that must see everything before it complete (a folder's finish, a further
    // name of a file copied before); carried out on the walk's thread.
    void inOrder(std::function<void()> step) {
        handOver();
        if (canActNow()) {
            step();
            return;
        }
        auto item = std::make_unique<Item>();
        item->step = std::move(step);
        push(std::move(item));
    }

    void copy(FileJob job) {
        if (threads_.empty()) {  // nothing is ever queued then
            job.outcome = copyJob(job, walk_, 0);
            reportFile(job, walk_);
            return;
        }
        if (!open_) open_ = std::make_unique<Item>();
        openBytes_ += job.found.fullSize;
        open_->jobs.push_back(std::move(job));
        if (open_->jobs.size() >= kBatchFiles || openBytes_ >= kBatchBytes) handOver();
    }

    // Waits for every file and step; the workers end.
    void finish() {
        handOver();
        drain(0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workReady_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    struct Item {
        std::string console;
        std::string errorText;
        std::function<void()> step;
        std::vector<FileJob> jobs;  // files a worker copies one after the other
        bool done = false;          // jobs: their copies are finished (guarded by mutex_)
    };
    static constexpr size_t kMaxQueued = 256;  // files and other items
    static constexpr size_t kWakeBatch = 8;    // files
    static constexpr size_t kBatchFiles = 16;
    static constexpr uint64_t kBatchBytes = 1 << 20;

    bool canActNow() const { return acting_ || queue_.empty(); }
    static size_t weightOf(const Item& item) { return item.jobs.empty() ? 1 : item.jobs.size(); }

    // The files gathered so far go to the workers, before anything else is queued.
    void handOver() {
        if (!open_) return;
        std::unique_ptr<Item> item = std::move(open_);
        openBytes_ = 0;
        Item* raw = item.get();
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.push_back(raw);
            pendingFiles_ += raw->jobs.size();
            // Sleeping workers are woken for a handful of files at a time, not each.
            wake = idle_ > 0 && pendingFiles_ >= kWakeBatch;
        }
        if (wake) workReady_.notify_one();
        push(std::move(item));
    }

    // Too many queued files and lines are worked down to half before the walk goes on.
    void push(std::unique_ptr<Item> item) {
        queued_ += weightOf(*item);
        queue_.push_back(std::move(item));
        drain(queued_ >= kMaxQueued ? kMaxQueued / 2 : kMaxQueued);
    }

    // Carries out the front of the queue while it is done; waits while more than
    // `keep` files and lines are queued.
    void drain(size_t keep) {
        ConsoleBatch batch;
        while (!queue_.empty()) {
            Item& front = *queue_.front();
            if (!front.jobs.empty()) {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!front.done) {
                    if (queued_ <= keep) return;
                    // Whatever waits for a worker is handed out before the walk sleeps.
                    if (!pending_.empty() && idle_ > 0) workReady_.notify_all();
                    // What is done so far is shown while the walk waits.
                    lock.unlock();
                    flushConsole();
                    lock.lock();
                    awaited_ = &front;
                    itemDone_.wait(lock, [&front] { return front.done; });
                    awaited_ = nullptr;
                }
            }
            std::unique_ptr<Item> item = std::move(queue_.front());
            queue_.pop_front();
            queued_ -= weightOf(*item);
            acting_ = true;
            for (FileJob& job : item->jobs) {
                if (job.outcome == FileJob::Failed) retryAlone(job);
                reportFile(job, walk_);
            }
            if (item->step) item->step();
            else if (item->jobs.empty()) emitText(item->console, item->errorText);
            acting_ = false;
        }
    }

    // A copy that failed beside others (a disk that filled up while another file was being
    // written) is tried once more with no other copy running, as a run that copies one
    // file at a time would have copied it: after everything before it.
    void retryAlone(FileJob& job) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            paused_ = true;
            itemDone_.wait(lock, [this] { return busy_ == 0; });
        }
        job.outcome = copyJob(job, walk_, 0);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paused_ = false;
        }
        workReady_.notify_all();
    }

    void emitText(const std::string& console, const std::string& errorText) {
        consoleLine("%s", console.c_str());
        if (!errorText.empty()) errorFileBlock(walk_.errorFilePath, errorText);
    }

    void serve(int slot) {
        for (;;) {
            Item* item = nullptr;
            bool wakeAnother = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                while (!stopping_ && (pending_.empty() || paused_)) {
                    ++idle_;
                    workReady_.wait(lock);
                    --idle_;
                }
                if (pending_.empty()) return;
                item = pending_.front();
                pending_.pop_front();
                pendingFiles_ -= item->jobs.size();
                ++busy_;
                wakeAnother = idle_ > 0 && pendingFiles_ >= kWakeBatch;
            }
            if (wakeAnother) workReady_.notify_one();
            for (FileJob& job : item->jobs) job.outcome = copyJob(job, walk_, slot);
            bool wakeWalk = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                item->done = true;
                --busy_;
                wakeWalk = awaited_ == item || (paused_ && busy_ == 0);
            }
            if (wakeWalk) itemDone_.notify_one();
        }
    }

    Walk& walk_;
    // The walk's thread only:
    std::deque<std::unique_ptr<Item>> queue_;
    size_t queued_ = 0;            // files and other items in queue_
    std::unique_ptr<Item> open_;   // files gathered for the next hand-over
    uint64_t openBytes_ = 0;
    bool acting_ = false;
    // Shared with the workers:
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable itemDone_;
    std::deque<Item*> pending_;  // files no worker has taken yet
    size_t pendingFiles_ = 0;
    int idle_ = 0;               // workers waiting for a job
    int busy_ = 0;               // workers copying files
    bool paused_ = false;        // no worker starts a copy
    Item* awaited_ = nullptr;    // the files the walk waits for
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The walk's lines: on the console, and in the error file where errorText is given.
void say(const Walk& walk, std::string console, std::string errorText = std::string()) {
    walk.work->say(std::move(console), std::move(errorText));
}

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
    return isTemporaryName(name) || name == kUnfinishedMarkerName || name == kLockFileName;
}

// An existing destination folder: temporaries that stopped copies left behind are
// removed. True when nothing but the run's own work files is in it (the archive folder
// that holds its unfinished mark): its files are then copied without asking for each
// whether it is there.
bool clearExistingDestination(const std::string& destination) {
    std::vector<std::string> leftovers;
    bool holdsOthers = false;
    plat::FindData found;
    plat::FindHandle search = plat::findFirst(joinPath(destination, "*.*").c_str(), found);
    if (search == nullptr) return false;
    do {
        const std::string name = found.name;
        if (name == "." || name == "..") continue;
        if (!(found.attributes & plat::kAttrFolder) && isTemporaryName(name))
            leftovers.push_back(name);
        else if (!isWorkFileName(name))
            holdsOthers = true;
    } while (plat::findNext(search, found));
    plat::findClose(search);
    for (const std::string& name : leftovers) removeFile(joinPath(destination, name));
    return !holdsOthers;
}

// True when nothing of the source can be in the folder yet: the walk has just created
// it, or it holds only the run's work files. there: the folder is there (new or not).
// parentNew: the walk has just created the folder it goes into, so it is not there yet
// and is made without asking first.
bool prepareDestination(const std::string& destination, const Walk& walk, bool& there,
                        bool parentNew) {
    there = true;
    if (parentNew && fitsPath(destination) && plat::makeFolder(destination.c_str())) {
        std::string line = formatText("%s ... Verzeichnis neu erstellt\n", destination.c_str());
        say(walk, line, walk.detailedLog ? line : std::string());
        return true;
    }
    if (fitsPath(destination)) {
        if (folderExists(destination)) {
            plat::setAttributes(destination.c_str(), 0);
            return fitsPath(joinPath(destination, kTemporaryName) + "99") &&
                   clearExistingDestination(destination);
        }
        makeFolderPath(destination);
        if (folderExists(destination)) {
            std::string line = formatText("%s ... Verzeichnis neu erstellt\n", destination.c_str());
            say(walk, line, walk.detailedLog ? line : std::string());
            return true;
        }
    }
    // A destination beyond the path capacity is never created under a cut name.
    std::string line = formatText("%s ... FEHLER (Verzeichnis wurde nicht erstellt)\n",
                                  destination.c_str());
    noteFailure();
    say(walk, line, line);
    there = false;
    return false;
}

// Missing in the destination, or there with another size or another last-write time
// (whole seconds): a copy left by a stopped or failed run is never taken for a good one.
// The source's size and time come from the listing that delivered the file.
bool needsCopy(const plat::FindData& source, const std::string& destinationFile) {
    plat::FindData there;
    if (!plat::findExact(destinationFile.c_str(), there) || (there.attributes & plat::kAttrFolder))
        return true;
    return source.fullSize != there.fullSize || source.lastWriteTime != there.lastWriteTime;
}

// Gives the destination a further name of an archive's file where the plan allows it;
// false: the file is to be copied (also where the file system takes no hard links).
// POSIX takes the source's facts from the listing that delivered it. A Windows folder
// entry may lag behind a change made through another name of the file, so there the
// file itself is asked; so it is where the file itself gets the further name, which must
// be a plain file.
bool linkInstead(const Walk& walk, const FileJob& job) {
    const LinkPlan::Mode mode = walk.links->mode;
    if (mode == LinkPlan::None) return false;
    // Unchanged: the counterpart is the same name in the held counterpart folder; where
    // there is none, the source is not asked either.
    const LinkFolders* held = job.linkFolders.get();
    if (mode == LinkPlan::Unchanged &&
        (!held || !held->counterpart || !held->destination ||
         walk.links->folder.size() + (job.destinationFile.size() - walk.topDestination.size()) >
             kMaxPathText))
        return false;
    plat::LinkFacts source;
    const bool described = plat::kIsWindows || mode == LinkPlan::Every
                               ? plat::describeForLink(job.sourceFile.c_str(), source)
                               : plat::linkFactsOf(job.found, source);
    if (!described) return false;
    if (mode == LinkPlan::Every)
        return plat::makeHardLink(job.sourceFile.c_str(), job.destinationFile.c_str()) ==
               plat::LinkResult::Linked;
    if (source.lastWriteNs == plat::kNoExactTime) return false;
    const char* name = job.found.name;
    plat::LinkFacts counterpart;
    return plat::describeForLinkIn(held->counterpart, name, counterpart) &&
           counterpart == source &&
           plat::makeHardLinkIn(held->counterpart, name, held->destination, name) ==
               plat::LinkResult::Linked;
}

// Below this many folder levels a walk holds no counterpart folders (two open folders a
// level); the files there are copied.
constexpr int kHeldLinkLevels = 64;

// The folders to link a folder's unchanged files between; nullptr where the plan links
// nothing. The counterpart is reached from its parent's by name, never through a link: a
// folder of the previous archive that is a link (the source had one there) must not lead
// the run to files outside the archives. Without both folders nothing is linked.
std::shared_ptr<const LinkFolders> holdLinkFolders(const Walk& walk, const std::string& destination,
                                                   const plat::FindData* listed,
                                                   plat::HeldFolder parentCounterpart, int depth) {
    if (walk.links->mode != LinkPlan::Unchanged) return nullptr;
    auto held = std::make_shared<LinkFolders>();
    if (depth >= kHeldLinkLevels) return held;
    held->counterpart = listed == nullptr
                            ? plat::holdFolder(walk.links->folder.c_str())
                            : plat::holdFolderIn(parentCounterpart, listed->name);
    if (held->counterpart) held->destination = plat::holdFolder(destination.c_str());
    return held;
}

// What a worker does with one file; nothing here reports or counts.
// The copy itself, once the file is known to be wanted.
FileJob::Outcome copyContent(const FileJob& job, const Walk& walk, int slot) {
    if (job.found.special != plat::Special::None) {
        // A link, pipe or device is kept as itself, never read or followed.
        return plat::copyEntryItself(job.sourceFile.c_str(), job.destinationFile.c_str(),
                                     job.found)
                   ? FileJob::Copied
                   : FileJob::Failed;
    }
    if (linkInstead(walk, job)) return FileJob::Linked;
    return copyOneFile(job.sourceFile, job.destinationFile, &job.found, slot) == Copied
               ? FileJob::Copied
               : FileJob::Failed;
}

FileJob::Outcome copyJob(const FileJob& job, const Walk& walk, int slot) {
    // A path beyond the capacity is reported as not copied, never cut.
    if (!fitsPath(job.sourceFile) || !fitsPath(job.destinationFile)) return FileJob::Failed;
    if (!job.newDestination && !needsCopy(job.found, job.destinationFile)) return FileJob::Skipped;
    return copyContent(job, walk, slot);
}

// The file's line and counts, in the walk's order.
void reportFile(const FileJob& job, const Walk& walk) {
    ++runCounters.filesExamined;
    if (job.outcome == FileJob::Skipped) return;
    const char* source = job.sourceFile.c_str();
    if (job.outcome != FileJob::Failed) {
        ++runCounters.filesCopied;
        if (job.outcome == FileJob::Linked) ++runCounters.filesLinked;
        consoleLine("%s\n", source);
        if (walk.detailedLog)
            errorFileLine(walk.errorFilePath, "%s ... erfolgreich kopiert\n", source);
    } else {
        ++runCounters.filesNotCopied;
        failureLine("%s ... FEHLER\n", source);
        errorFileLine(walk.errorFilePath, "%s ... FEHLER (nicht kopiert)\n", source);
    }
}

// A further name of a file met before becomes a name of its copy; its content is counted
// once. Where no link can be made it is copied. Carried out in the walk's order, on the
// walk's thread, once the copy of the name met first is complete.
void copyNamedFile(FileJob& job, Walk& walk) {
    const auto identity = identityOf(job.found);
    if (!fitsPath(job.sourceFile) || !fitsPath(job.destinationFile)) {
        job.outcome = FileJob::Failed;
    } else if (!job.newDestination && !needsCopy(job.found, job.destinationFile)) {
        walk.firstNames.emplace(identity, job.destinationFile);
        job.outcome = FileJob::Skipped;
    } else {
        auto first = walk.firstNames.find(identity);
        if (first != walk.firstNames.end() &&
            plat::linkFile(first->second.c_str(), job.destinationFile.c_str())) {
            ++runCounters.filesExamined;
            return;
        }
        job.outcome = copyContent(job, walk, 0);
        if (job.outcome != FileJob::Failed) walk.firstNames.emplace(identity, job.destinationFile);
    }
    reportFile(job, walk);
}

// True when the folder's search delivered at least one file.
// A destination folder created by this walk holds none of the files yet: they are copied
// without asking for each whether it is there.
bool copyFiles(DirWalker& walker, std::string& source, const std::string& destination,
               bool newDestination, const std::shared_ptr<const LinkFolders>& linkFolders,
               Walk& walk) {
    if (!walker.firstFile(source)) return false;
    do {
        const std::string& name = walker.currentName();
        if (isWorkFileName(name)) continue;
        FileJob job;
        job.sourceFile = joinPath(source, name);
        job.destinationFile = joinPath(destination, name);
        job.found = walker.currentFound();
        job.newDestination = newDestination;
        job.linkFolders = linkFolders;
        if (hasFurtherNames(job.found))
            walk.work->inOrder([&walk, job = std::move(job)]() mutable { copyNamedFile(job, walk); });
        else
            walk.work->copy(std::move(job));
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
    walk.work->inOrder([&walk, source] {
        ++runCounters.filesExamined;
        ++runCounters.filesNotCopied;
        failureLine("%s ... FEHLER\n", source.c_str());
        errorFileLine(walk.errorFilePath, "%s ... FEHLER (nicht kopiert)\n", source.c_str());
    });
}

// Last, once the folder's content is complete, so that a read-only source folder does
// not keep its copy from being filled and its time stays as the source's. A source
// folder without attributes (missing) leaves the destination as it is.
// Carried out once every file of the folder is complete.
void finishLevel(const std::string& source, const std::string& destination,
                 uint32_t sourceAttributes, bool destinationThere, const Walk& walk) {
    // A destination that could not be created has been reported, and so has each file.
    if (sourceAttributes == plat::kAttrInvalid || !destinationThere) return;
    walk.work->inOrder([&walk, source, destination, sourceAttributes] {
        if (!plat::finishFolderCopy(source.c_str(), destination.c_str(),
                                    settableAttributes(sourceAttributes)))
            folderNotCopied(source, walk);
    });
}

// listed: the subfolder as its parent's listing described it; nullptr for the top.
// parentCounterpart: the parent's counterpart folder, where the walk links.
void copyLevel(std::string source, const std::string& destination, Walk& walk,
               const plat::FindData* listed, bool parentNew, plat::HeldFolder parentCounterpart,
               int depth);

void copySubfolders(DirWalker& walker, std::string& source, const std::string& destination,
                    bool inOwnOutput, bool newDestination, plat::HeldFolder counterpart,
                    int depth, Walk& walk) {
    if (walker.firstSubfolder(source)) {
        do {
            ++runCounters.foldersExamined;
            const std::string& name = walker.currentName();
            std::string subSource = joinPath(source, name);
            std::string subDestination = joinPath(destination, name);
            plat::FileId id;
            bool known = plat::listedIdentity(walker.currentFound(), id) ||
                         plat::fileIdentity(subSource.c_str(), id);
            if ((known && contains(walk.output, id)) || (inOwnOutput && isOwnFolderName(name))) {
                std::string line =
                    formatText("%s ... uebersprungen (Ziel der Sicherung)\n", subSource.c_str());
                say(walk, line, walk.detailedLog ? line : std::string());
                continue;
            }
            if (known && contains(walk.ancestors, id)) {
                std::string line = formatText(
                    "%s ... uebersprungen (Verweis auf ein uebergeordnetes Verzeichnis)\n",
                    subSource.c_str());
                say(walk, line, line);
                continue;
            }
            copyLevel(subSource, subDestination, walk, &walker.currentFound(), newDestination,
                      counterpart, depth + 1);
        } while (walker.nextSubfolder());
    }
    walker.closeSearch();
}

void copyLevel(std::string source, const std::string& destination, Walk& walk,
               const plat::FindData* listed, bool parentNew, plat::HeldFolder parentCounterpart,
               int depth) {
    const bool top = listed == nullptr;
    DirWalker walker;
    // A subfolder is taken as its parent's listing described it.
    uint32_t sourceAttributes = top ? plat::getAttributes(source.c_str()) : listed->attributes;
    plat::FileId sourceId;
    bool sourceKnown = !top && plat::listedIdentity(*listed, sourceId);

    bool destinationThere = false;
    const bool newDestination = prepareDestination(destination, walk, destinationThere, parentNew);
    if (top) {
        plat::FileId id;
        if (plat::fileIdentity(destination.c_str(), id)) walk.output.push_back(id);
    }
    say(walk, formatText("pruefe %s ...\n", upperAscii(source).c_str()));

    // A folder whose search pattern would not fit is reported, never searched under a
    // cut name and never passed over in silence.
    if (joinPath(source, "*.*").size() > kMaxPathText) {
        folderNotCopied(source, walk);
        finishLevel(source, destination, sourceAttributes, destinationThere, walk);
        return;
    }

    const std::shared_ptr<const LinkFolders> links =
        destinationThere ? holdLinkFolders(walk, destination, listed, parentCounterpart, depth)
                         : nullptr;
    bool anyFile = copyFiles(walker, source, destination, newDestination, links, walk);
    walker.closeSearch();
    if (!anyFile && !walker.folderListed()) {
        // Not listed: gone since its parent was listed, or closed to the run.
        sourceAttributes = plat::getAttributes(source.c_str());
        if (cannotBeSearched(source, sourceAttributes)) {
            folderNotCopied(source, walk);
            finishLevel(source, destination, sourceAttributes, destinationThere, walk);
            return;
        }
    }

    // Taken from the text the walker completed (a bare drive means its root here).
    if (!sourceKnown) sourceKnown = plat::fileIdentity(source.c_str(), sourceId);
    if (sourceKnown) walk.ancestors.push_back(sourceId);
    bool inOwnOutput = sourceKnown && walk.hasOwnOutput && sourceId == walk.ownOutput;

    copySubfolders(walker, source, destination, inOwnOutput, newDestination,
                   links ? links->counterpart : nullptr, depth, walk);

    finishLevel(source, destination, sourceAttributes, destinationThere, walk);
    if (sourceKnown) walk.ancestors.pop_back();
}

}  // namespace

int copyTree(std::string sourceFolder, const std::string& destinationFolder,
             const std::string& errorFilePath, bool detailedLog, const std::string& ownOutput,
             const LinkPlan& links) {
    Walk walk{errorFilePath, detailedLog, {}, false, {}, {}, &links, destinationFolder, {}};
    if (!ownOutput.empty()) walk.hasOwnOutput = plat::fileIdentity(ownOutput.c_str(), walk.ownOutput);
    OrderedWork work(copyWorkers(), walk);
    walk.work = &work;
    copyLevel(std::move(sourceFolder), destinationFolder, walk, nullptr, false, nullptr, 0);
    work.finish();
    return 0;
}
