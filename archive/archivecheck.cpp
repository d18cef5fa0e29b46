#include "archive/archivecheck.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/foldertable.h"
#include "archive/wholefolder.h"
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
void walk(const std::string& folder, const std::string& rel, bool top,
          ChecksumIndex& index, CheckWork& work,
          CheckHandler& handler) {
    std::vector<std::string> subfolders;
    plat::FindData found;
    plat::FindHandle h = plat::findFirst(joinPath(folder, "*").c_str(), found);
    if (!h) {
        handler.damage(folder, "%s ... FEHLER (Ordner kann nicht gelesen werden)\n");
        return;
    }
    do {
        std::string_view name = found.name;
        if (name == "." || name == "..") continue;
        if (top && (name == kChecksumFileName || name == kUnfinishedMarkerName)) continue;
        if (found.special != plat::Special::None) continue;
        if (found.attributes & plat::kAttrFolder) {
            if (!(found.attributes & plat::kAttrReparsePoint)) subfolders.emplace_back(found.name);
            continue;
        }
        std::string relative = relativeJoin(rel, found.name);
        std::string full = joinPath(folder, found.name);
        ChecksumIndex::Entry* listed = index.find(relative);
        if (!listed) {
            work.inOrder([&handler, full] {
                handler.unlisted(full);
            });
            continue;
        }
        listed->met = true;
        work.give(CheckJob{full, &listed->digest}, found.fullSize);
    } while (plat::findNext(h, found));
    plat::findClose(h);
    for (const std::string& name : subfolders)
        walk(joinPath(folder, name), relativeJoin(rel, name.c_str()), false, index, work, handler);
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
    {
        CheckWork work(copyWorkers(), handler);
        walk(folder, std::string(), true, index, work, handler);
        work.finish();
    }
    // The index keeps no paths: the lines whose file the walk did not meet are read again
    // for them.
    std::vector<uint32_t> missing;
    for (const ChecksumIndex::Entry& entry : index.entries())
        if (!entry.met) missing.push_back(entry.line);
    std::sort(missing.begin(), missing.end());
    pathsOfLines(listPath, missing, [&](uint32_t, const std::string& path) {
        ++counters_.files;
        handler.damage(hostPath(folder, path), "%s ... FEHLER (fehlt)\n");
    });
}
