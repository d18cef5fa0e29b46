#include "archive/archivecheck.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/foldertable.h"
#include "archive/wholefolder.h"
#include "fs/dirwalker.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "names/workfiles.h"
#include "platform/hash.h"
#include "platform/platform.h"
#include "pool/orderedwork.h"
#include "pool/workers.h"
#include "proof/checksumfile.h"
#include "proof/checksumindex.h"
#include "proof/filedigest.h"

namespace {

struct IdHash {
    size_t operator()(const plat::FileId& id) const {
        return std::hash<uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};

struct CheckJob {
    std::string fullPath;
    const plat::Sha256Digest* expected = nullptr;
    enum Outcome { Matches, Differs, Unreadable } outcome = Unreadable;
};

std::string relativeJoin(const std::string& folder, const char* name) {
    return folder.empty() ? std::string(name) : folder + '/' + name;
}

}  // namespace

struct ArchiveChecker::Shared {
    std::mutex mutex;
    std::unordered_map<plat::FileId, plat::Sha256Digest, IdHash> digests;
    // One buffer and one digest per slot: the slots never run two jobs at once.
    std::vector<std::vector<char>> buffers = std::vector<std::vector<char>>(kMaxCopyWorkers + 1);
    std::vector<std::unique_ptr<plat::Sha256>> hashers =
        std::vector<std::unique_ptr<plat::Sha256>>(kMaxCopyWorkers + 1);

    // The digest of a file's content; a file with several names is read for the first
    // of them only.
    bool digestOf(const std::string& path, int slot, plat::Sha256Digest& digest) {
        plat::FileId id;
        uint32_t names = 0;
        plat::ReadHandle file = plat::openForReading(path.c_str(), id, names);
        if (!file) return false;
        if (names > 1) {
            std::lock_guard<std::mutex> lock(mutex);
            auto known = digests.find(id);
            if (known != digests.end()) {
                digest = known->second;
                plat::closeReading(file);
                return true;
            }
        }
        if (!hashers[slot]) hashers[slot] = std::make_unique<plat::Sha256>();
        plat::Sha256Digest computed{};
        const bool ok = digestOfOpenFile(file, *hashers[slot], buffers[slot], computed);
        plat::closeReading(file);
        if (!ok) return false;
        digest = computed;
        if (names > 1) {
            std::lock_guard<std::mutex> lock(mutex);
            digests.emplace(id, computed);
        }
        return true;
    }
};

namespace {

// The name no longer exists (nor the folder that would hold it). A folder is no plain
// file, so it is never opened here: the failure alone tells.
bool nameGone(const std::string& path) {
    plat::FileId id;
    uint32_t names = 0;
    bool notFound = false;
    plat::ReadHandle file = plat::openForReading(path.c_str(), id, names, &notFound);
    plat::closeReading(file);
    return !file && notFound;
}

class CheckHandler {
public:
    CheckHandler(ArchiveChecker::Shared& shared, Report& report, CheckCounters& counters,
                 const std::string& folder, bool markedAtStart)
        : shared_(shared), report_(report), counters_(counters), folder_(folder),
          markedAtStart_(markedAtStart) {}

    void run(CheckJob& job, int slot) {
        plat::Sha256Digest digest{};
        if (!shared_.digestOf(job.fullPath, slot, digest)) {
            job.outcome = CheckJob::Unreadable;
            return;
        }
        job.outcome = digest == *job.expected ? CheckJob::Matches : CheckJob::Differs;
    }
    bool failed(const CheckJob& job) const { return job.outcome == CheckJob::Unreadable; }
    void report(CheckJob& job) {
        if (job.outcome == CheckJob::Matches) {
            ++counters_.files;
            report_.detailBlock(formatText("%s ... in Ordnung\n", job.fullPath.c_str()));
        } else if (job.outcome == CheckJob::Differs) {
            fileDamage(job.fullPath,
                       "%s ... FEHLER (Inhalt stimmt nicht mit der Pruefsumme ueberein)\n");
        } else {
            trouble(job.fullPath, "%s ... FEHLER (kann nicht gelesen werden)\n", true);
        }
    }
    Report::Batch reporting() { return Report::Batch(report_); }
    void waiting() { report_.flushConsole(); }

    void unlisted(const std::string& path) {
        fileDamage(path, "%s ... FEHLER (nicht in der Pruefsummen-Datei)\n");
    }

    // Damage to a file (or a line of the checksum file): counted among the files too.
    void fileDamage(const std::string& path, const char* format) {
        ++counters_.files;
        damage(path, format);
    }
    void damage(const std::string& path, const char* format) {
        ++counters_.damaged;
        report_.failureLines(formatText(format, path.c_str()));
    }

    // A failure that the removal of the whole archive folder explains (a file, a folder
    // or a listing no longer there): damage only while the folder still stands. aFile:
    // it stands for a line of the checksum file.
    void trouble(const std::string& path, const char* format, bool aFile) {
        if (folderRemoved()) {
            if (aFile) ++counters_.removed;
            return;
        }
        if (aFile) ++counters_.files;
        damage(path, format);
    }

    // The archive folder was removed while it was checked: its name is gone, or it got
    // the mark the rotation sets on a folder it removes in place. Named once.
    bool folderRemoved() {
        if (removed_) return true;
        if (!nameGone(folder_) && (markedAtStart_ || !isUnfinishedArchive(folder_))) return false;
        removed_ = true;
        report_.bothLines(formatText(
            "Archivordner %s ... waehrend der Pruefung entfernt (nicht weiter geprueft)\n",
            folder_.c_str()));
        return true;
    }
    bool removed() const { return removed_; }

private:
    ArchiveChecker::Shared& shared_;
    Report& report_;
    CheckCounters& counters_;
    const std::string folder_;
    const bool markedAtStart_;
    bool removed_ = false;
};

using CheckWork = OrderedWork<CheckJob, CheckHandler>;

// A folder of the archive still to be walked: its path and its path relative to the
// archive folder.
struct Level {
    std::string folder, rel;
};

// The files of one folder (relative path rel) that are listed go to the work; one that is
// not is damage. Links are not followed: an archive holds none that lead to content.
// Its subfolders are added to pending, the first of them last, so that they are walked in
// the order listed. incomplete: the relative paths of the folders whose listing failed
// part-way.
void walkLevel(std::string folder, const std::string& rel, bool top, ChecksumIndex& index,
               CheckWork& work, CheckHandler& handler, std::vector<std::string>& incomplete,
               std::vector<Level>& pending) {
    // Neither the checksum file nor the unfinished mark is a file of the archive.
    auto ownFile = [top](const std::string& name) {
        return top && (name == kChecksumFileName || name == kUnfinishedMarkerName ||
                       name == kSourcesFileName);
    };
    auto passedOver = [&ownFile](const std::string& name, const plat::FindData& found) {
        return ownFile(name) || found.special != plat::Special::None;
    };
    auto trouble = [&work, &handler](const std::string& path, const char* format, bool aFile) {
        work.inOrder([&handler, path, format, aFile] { handler.trouble(path, format, aFile); });
    };
    DirWalker walker;
    bool anyFile = false;
    for (bool more = walker.firstFile(folder); more; more = walker.nextFile()) {
        anyFile = true;
        const std::string& name = walker.currentName();
        const plat::FindData& found = walker.currentFound();
        if (passedOver(name, found)) continue;
        std::string relative = relativeJoin(rel, name.c_str());
        std::string full = joinPath(folder, name);
        ChecksumIndex::Entry* listed = index.find(relative);
        if (!listed) {
            work.inOrder([&handler, full] {
                handler.unlisted(full);
            });
            continue;
        }
        listed->met = true;
        work.give(CheckJob{full, &listed->digest}, found.fullSize);
    }
    walker.closeSearch();
    // What the listing met but could not deliver is damage, as the copy names it: an
    // entry that cannot be described (it is there, so it is not missing as well), and a
    // listing that failed part-way (never taken for the folder's end).
    for (const std::string& name : walker.undescribed()) {
        if (ownFile(name)) continue;
        ChecksumIndex::Entry* listed = index.find(relativeJoin(rel, name.c_str()));
        if (listed) listed->met = true;
        trouble(joinPath(folder, name), "%s ... FEHLER (Eintrag kann nicht gelesen werden)\n",
                listed != nullptr);
    }
    if (walker.listingFailed()) {
        incomplete.push_back(rel);
        trouble(folder, "%s ... FEHLER (Verzeichnis konnte nicht vollstaendig gelesen werden)\n",
                false);
    }
    // Not listed at all: closed to the run, or gone since its parent listed it. Either way
    // its files cannot be checked.
    if (!anyFile && !walker.folderListed() && !walker.listingFailed()) {
        trouble(folder, "%s ... FEHLER (Ordner kann nicht gelesen werden)\n", false);
        return;
    }
    // The names first: no search stays open while the subfolders are walked.
    const size_t first = pending.size();
    for (bool more = walker.firstSubfolder(folder); more; more = walker.nextSubfolder()) {
        const plat::FindData& found = walker.currentFound();
        if (passedOver(walker.currentName(), found) ||
            (found.attributes & plat::kAttrReparsePoint))
            continue;
        const std::string& name = walker.currentName();
        pending.push_back(Level{joinPath(folder, name), relativeJoin(rel, name.c_str())});
    }
    walker.closeSearch();
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
}

// Every folder of the archive, depth first, without a call per level: a tree as deep as
// a path can reach is walked with the stack of one level.
void walk(const std::string& folder, ChecksumIndex& index, CheckWork& work,
          CheckHandler& handler, std::vector<std::string>& incomplete) {
    std::vector<Level> pending;
    walkLevel(folder, std::string(), true, index, work, handler, incomplete, pending);
    while (!pending.empty() && !handler.removed()) {
        Level level = std::move(pending.back());
        pending.pop_back();
        walkLevel(level.folder, level.rel, false, index, work, handler, incomplete, pending);
    }
}

// Separators of the host inside a relative path of the checksum file.
std::string hostPath(const std::string& folder, const std::string& relative) {
    std::string path = relative;
    for (char& c : path)
        if (c == '/') c = plat::kPathSeparator;
    return joinPath(folder, path);
}

}  // namespace

ArchiveChecker::ArchiveChecker(Report& report)
    : report_(report), shared_(std::make_unique<Shared>()) {}

ArchiveChecker::~ArchiveChecker() = default;

void ArchiveChecker::check(const std::vector<std::string>& folders) {
    // Whether a folder's checksum file is there at all (whatever it is): where some have
    // one, one without it lost it.
    std::vector<bool> hasOne;
    size_t withOne = 0;
    for (const std::string& folder : folders) {
        plat::FindData found;
        hasOne.push_back(plat::findExact(joinPath(folder, kChecksumFileName).c_str(), found));
        if (hasOne.back()) ++withOne;
    }
    for (size_t i = 0; i < folders.size(); ++i)
        checkOne(folders[i], withOne > (hasOne[i] ? 1u : 0u));
}

void ArchiveChecker::checkOne(const std::string& folder, bool othersHaveOne) {
    auto said = [this](const char* format, const std::string& path) {
        report_.bothLines(formatText(format, path.c_str()));
    };
    const bool unfinished = isUnfinishedArchive(folder);
    const std::string listPath = joinPath(folder, kChecksumFileName);
    CheckHandler handler(*shared_, report_, counters_, folder, unfinished);

    ChecksumIndex index;
    std::vector<std::pair<uint32_t, uint32_t>> conflicts;  // a later line, the first one
    int32_t unreadableLines = 0;
    const bool readWhole = index.load(
        listPath,
        [&](uint32_t number) {
            ++unreadableLines;
            const std::string format = formatText(
                "Pruefsummen-Datei %%s ... FEHLER (Zeile %u nicht lesbar)\n", number);
            handler.fileDamage(listPath, format.c_str());
        },
        [&](uint32_t line, uint32_t first) { conflicts.emplace_back(line, first); });
    if (!readWhole) {
        // Only a name that is not there is "no checksum file"; and a folder that is gone
        // went with a backup's rotation.
        if (index.notFound() && nameGone(folder)) {
            handler.folderRemoved();
        } else if (!index.notFound()) {
            ++counters_.notChecked;
            handler.damage(folder, "Archivordner %s ... FEHLER (Pruefsummen-Datei kann nicht "
                                   "gelesen werden, wird nicht geprueft)\n");
        } else if (unfinished) {
            said("Archivordner %s ... unvollstaendig (wird nicht geprueft)\n", folder);
        } else if (othersHaveOne) {
            ++counters_.notChecked;
            handler.damage(folder, "Archivordner %s ... FEHLER (ohne Pruefsummen-Datei, "
                                   "wird nicht geprueft)\n");
        } else {
            said("Archivordner %s ... ohne Pruefsummen-Datei (wird nicht geprueft)\n", folder);
        }
        return;
    }
    if (unfinished)
        said("Archivordner %s ... unvollstaendig, wird anhand der Pruefsummen-Datei geprueft\n",
             folder);
    else
        report_.consoleLine("Archivordner %s ... wird geprueft\n", folder.c_str());

    // A path listed twice with two digests: the file cannot match both. The paths are
    // read back to name the file (and to tell two paths whose keys agree apart).
    if (!conflicts.empty()) {
        std::vector<uint32_t> wanted;
        for (const auto& [line, first] : conflicts) {
            wanted.push_back(line);
            wanted.push_back(first);
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::unordered_map<uint32_t, std::string> paths;
        pathsOfLines(listPath, wanted,
                     [&](uint32_t line, const std::string& path) { paths[line] = path; });
        std::sort(conflicts.begin(), conflicts.end());
        for (const auto& [line, first] : conflicts) {
            if (paths[line] != paths[first]) continue;
            const std::string format =
                formatText("%%s ... FEHLER (Pruefsummen-Datei nennt die Datei zweimal mit "
                           "verschiedenen Pruefsummen, Zeilen %u und %u)\n",
                           first, line);
            handler.fileDamage(hostPath(folder, paths[line]), format.c_str());
        }
    }

    std::vector<std::string> incomplete;
    {
        CheckWork work(copyWorkers(), handler);
        walk(folder, index, work, handler, incomplete);
        work.finish();
    }
    // The index keeps no paths: the lines whose file the walk did not meet are read again
    // for them.
    std::vector<uint32_t> missing;
    for (const ChecksumIndex::Entry& entry : index.entries())
        if (!entry.met) missing.push_back(entry.line);
    std::sort(missing.begin(), missing.end());
    size_t named = 0;
    if (!handler.removed()) {
        pathsOfLines(listPath, missing, [&](uint32_t, const std::string& path) {
            ++named;
            // A file in a folder whose listing failed part-way may well be there: the
            // folder is named instead.
            const size_t slash = path.rfind('/');
            const std::string parent =
                slash == std::string::npos ? std::string() : path.substr(0, slash);
            if (std::find(incomplete.begin(), incomplete.end(), parent) != incomplete.end())
                return;
            handler.trouble(hostPath(folder, path), "%s ... FEHLER (fehlt)\n", true);
        });
    }
    // The lines not named, their checksum file gone with the folder, are counted still.
    if (named < missing.size() && handler.folderRemoved())
        counters_.removed += static_cast<int32_t>(missing.size() - named);
    if (handler.removed()) return;
    ++counters_.folders;
    // A line repeated with the same digest says what its first one says: checked with it.
    counters_.files += static_cast<int32_t>(index.lines() - index.entries().size()) -
                       static_cast<int32_t>(conflicts.size()) - unreadableLines;
}
