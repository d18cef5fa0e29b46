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

class CheckHandler {
public:
    CheckHandler(ArchiveChecker::Shared& shared, Report& report, CheckCounters& counters)
        : shared_(shared), report_(report), counters_(counters) {}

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
        ++counters_.files;
        if (job.outcome == CheckJob::Matches) {
            report_.detailBlock(formatText("%s ... in Ordnung\n", job.fullPath.c_str()));
            return;
        }
        damage(job.fullPath, job.outcome == CheckJob::Differs
                                 ? "%s ... FEHLER (Inhalt stimmt nicht mit der Pruefsumme ueberein)\n"
                                 : "%s ... FEHLER (kann nicht gelesen werden)\n");
    }
    Report::Batch reporting() { return Report::Batch(report_); }
    void waiting() { report_.flushConsole(); }

    void unlisted(const std::string& path) {
        ++counters_.files;
        damage(path, "%s ... FEHLER (nicht in der Pruefsummen-Datei)\n");
    }

    void damage(const std::string& path, const char* format) {
        ++counters_.damaged;
        report_.failureLines(formatText(format, path.c_str()));
    }

private:
    ArchiveChecker::Shared& shared_;
    Report& report_;
    CheckCounters& counters_;
};

using CheckWork = OrderedWork<CheckJob, CheckHandler>;

// Every file below folder (relative path rel) that is listed goes to the work; one that
// is not is damage. Links are not followed: an archive holds none that lead to content.
// incomplete: the relative paths of the folders whose listing failed part-way.
void walk(std::string folder, const std::string& rel, bool top, ChecksumIndex& index,
          CheckWork& work, CheckHandler& handler, std::vector<std::string>& incomplete) {
    // Neither the checksum file nor the unfinished mark is a file of the archive.
    auto ownFile = [top](const std::string& name) {
        return top && (name == kChecksumFileName || name == kUnfinishedMarkerName ||
                       name == kSourcesFileName);
    };
    auto passedOver = [&ownFile](const std::string& name, const plat::FindData& found) {
        return ownFile(name) || found.special != plat::Special::None;
    };
    auto damage = [&work, &handler](const std::string& path, const char* format) {
        work.inOrder([&handler, path, format] { handler.damage(path, format); });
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
        if (ChecksumIndex::Entry* listed = index.find(relativeJoin(rel, name.c_str())))
            listed->met = true;
        damage(joinPath(folder, name), "%s ... FEHLER (Eintrag kann nicht gelesen werden)\n");
    }
    if (walker.listingFailed()) {
        incomplete.push_back(rel);
        damage(folder, "%s ... FEHLER (Verzeichnis konnte nicht vollstaendig gelesen werden)\n");
    }
    // Not listed at all: closed to the run, or gone since its parent listed it. Either way
    // its files cannot be checked.
    if (!anyFile && !walker.folderListed() && !walker.listingFailed()) {
        damage(folder, "%s ... FEHLER (Ordner kann nicht gelesen werden)\n");
        return;
    }
    // The names first: no search stays open while the subfolders are walked.
    std::vector<std::string> subfolders;
    for (bool more = walker.firstSubfolder(folder); more; more = walker.nextSubfolder()) {
        const plat::FindData& found = walker.currentFound();
        if (passedOver(walker.currentName(), found) ||
            (found.attributes & plat::kAttrReparsePoint))
            continue;
        subfolders.push_back(walker.currentName());
    }
    walker.closeSearch();
    for (const std::string& name : subfolders)
        walk(joinPath(folder, name), relativeJoin(rel, name.c_str()), false, index, work, handler,
             incomplete);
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

void ArchiveChecker::check(const std::string& folder) {
    auto said = [this](const char* format, const std::string& path) {
        report_.bothLines(formatText(format, path.c_str()));
    };
    if (isUnfinishedArchive(folder)) {
        said("Archivordner %s ... unvollstaendig (wird nicht geprueft)\n", folder);
        return;
    }
    const std::string listPath = joinPath(folder, kChecksumFileName);
    if (!ChecksumLines(listPath).isOpen()) {
        said("Archivordner %s ... ohne Pruefsummen-Datei (wird nicht geprueft)\n", folder);
        return;
    }
    report_.consoleLine("Archivordner %s ... wird geprueft\n", folder.c_str());
    ++counters_.folders;
    CheckHandler handler(*shared_, report_, counters_);

    ChecksumIndex index;
    const bool readWhole = index.load(listPath, [&](uint32_t number) {
        ++counters_.damaged;
        const char* format = "Pruefsummen-Datei %s ... FEHLER (Zeile %u nicht lesbar)\n";
        report_.failureLines(formatText(format, listPath.c_str(), number));
    });
    if (!readWhole) handler.damage(listPath, "%s ... FEHLER (kann nicht gelesen werden)\n");
    std::vector<std::string> incomplete;
    {
        CheckWork work(copyWorkers(), handler);
        walk(folder, std::string(), true, index, work, handler, incomplete);
        work.finish();
    }
    // The index keeps no paths: the lines whose file the walk did not meet are read again
    // for them.
    std::vector<uint32_t> missing;
    for (const ChecksumIndex::Entry& entry : index.entries())
        if (!entry.met) missing.push_back(entry.line);
    std::sort(missing.begin(), missing.end());
    pathsOfLines(listPath, missing, [&](uint32_t, const std::string& path) {
        // A file in a folder whose listing failed part-way may well be there: the folder
        // is named instead.
        const size_t slash = path.rfind('/');
        const std::string parent =
            slash == std::string::npos ? std::string() : path.substr(0, slash);
        if (std::find(incomplete.begin(), incomplete.end(), parent) != incomplete.end()) return;
        ++counters_.files;
        handler.damage(hostPath(folder, path), "%s ... FEHLER (fehlt)\n");
    });
}
