#include "archive/archivecheck.h"

#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/checksumfile.h"
#include "archive/foldertable.h"
#include "archive/wholefolder.h"
#include "copy/orderedwork.h"
#include "copy/treecopy.h"
#include "fs/paths.h"
#include "fs/report.h"
#include "platform/hash.h"
#include "platform/platform.h"

namespace {

struct IdHash {
    size_t operator()(const plat::FileId& id) const {
        return std::hash<uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
};

// One line of the checksum file, and whether the walk met its file.
struct Listed {
    std::string path;  // relative, '/' between folders
    std::string hex;
    bool met = false;
};

struct CheckJob {
    std::string fullPath;
    const std::string* expected = nullptr;
    enum Outcome { Matches, Differs, Unreadable } outcome = Unreadable;
};

// Reads the next line of a file of any length, without its line feed. False at the end.
bool nextLine(FILE* file, std::string& line) {
    line.clear();
    char piece[4096];
    while (std::fgets(piece, sizeof piece, file)) {
        line += piece;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
    return !line.empty();
}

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
        std::vector<char>& buffer = buffers[slot];
        if (buffer.empty()) buffer.resize(1 << 20);
        if (!hashers[slot]) hashers[slot] = std::make_unique<plat::Sha256>();
        plat::Sha256& sha = *hashers[slot];
        bool ok = sha.ready();
        for (int64_t n; ok && (n = plat::readSome(file, buffer.data(), buffer.size())) != 0;)
            ok = n > 0 && sha.update(buffer.data(), static_cast<size_t>(n));
        plat::closeReading(file);
        plat::Sha256Digest computed{};
        ok = sha.finish(computed) && ok;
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
    CheckHandler(ArchiveChecker::Shared& shared, const std::string& errorFilePath, bool detailed,
                 CheckCounters& counters)
        : shared_(shared), errorFilePath_(errorFilePath), detailed_(detailed), counters_(counters) {}

    void run(CheckJob& job, int slot) {
        plat::Sha256Digest digest{};
        if (!shared_.digestOf(job.fullPath, slot, digest)) {
            job.outcome = CheckJob::Unreadable;
            return;
        }
        job.outcome = digestHex(digest) == *job.expected ? CheckJob::Matches : CheckJob::Differs;
    }
    bool failed(const CheckJob& job) const { return job.outcome == CheckJob::Unreadable; }
    void report(CheckJob& job) {
        ++counters_.files;
        if (job.outcome == CheckJob::Matches) {
            if (detailed_) errorFileLine(errorFilePath_, "%s ... in Ordnung\n", job.fullPath.c_str());
            return;
        }
        damage(job.fullPath, job.outcome == CheckJob::Differs
                                 ? "%s ... FEHLER (Inhalt stimmt nicht mit der Pruefsumme ueberein)\n"
                                 : "%s ... FEHLER (kann nicht gelesen werden)\n");
    }
    ConsoleBatch reporting() { return ConsoleBatch(); }
    void waiting() { flushConsole(); }

    void unlisted(const std::string& path) {
        ++counters_.files;
        damage(path, "%s ... FEHLER (nicht in der Pruefsummen-Datei)\n");
    }

    void damage(const std::string& path, const char* format) {
        ++counters_.damaged;
        failureLine(format, path.c_str());
        errorFileLine(errorFilePath_, format, path.c_str());
    }

private:
    ArchiveChecker::Shared& shared_;
    const std::string& errorFilePath_;
    bool detailed_;
    CheckCounters& counters_;
};

using CheckWork = OrderedWork<CheckJob, CheckHandler>;

// Every file below folder (relative path rel) that is listed goes to the work; one that
// is not is damage. Links are not followed: an archive holds none that lead to content.
void walk(const std::string& folder, const std::string& rel, bool top,
          std::unordered_map<std::string_view, Listed*>& byPath, CheckWork& work,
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
        auto listed = byPath.find(relative);
        if (listed == byPath.end()) {
            work.inOrder([&handler, full] {
                handler.unlisted(full);
            });
            continue;
        }
        listed->second->met = true;
        work.give(CheckJob{full, &listed->second->hex}, found.fullSize);
    } while (plat::findNext(h, found));
    plat::findClose(h);
    for (const std::string& name : subfolders)
        walk(joinPath(folder, name), relativeJoin(rel, name.c_str()), false, byPath, work, handler);
}

// Separators of the host inside a relative path of the checksum file.
std::string hostPath(const std::string& folder, const std::string& relative) {
    std::string path = relative;
    for (char& c : path)
        if (c == '/') c = plat::kPathSeparator;
    return joinPath(folder, path);
}

}  // namespace

ArchiveChecker::ArchiveChecker(std::string errorFilePath, bool detailedLog)
    : errorFilePath_(std::move(errorFilePath)), detailedLog_(detailedLog),
      shared_(std::make_unique<Shared>()) {}

ArchiveChecker::~ArchiveChecker() = default;

void ArchiveChecker::check(const std::string& folder) {
    auto said = [this](const char* format, const std::string& path) {
        consoleLine(format, path.c_str());
        errorFileLine(errorFilePath_, format, path.c_str());
    };
    if (isUnfinishedArchive(folder)) {
        said("Archivordner %s ... unvollstaendig (wird nicht geprueft)\n", folder);
        return;
    }
    const std::string listPath = joinPath(folder, kChecksumFileName);
    FILE* list = plat::openFile(listPath.c_str(), "rb");
    if (!list) {
        said("Archivordner %s ... ohne Pruefsummen-Datei (wird nicht geprueft)\n", folder);
        return;
    }
    consoleLine("Archivordner %s ... wird geprueft\n", folder.c_str());
    ++counters_.folders;
    CheckHandler handler(*shared_, errorFilePath_, detailedLog_, counters_);

    std::vector<Listed> lines;
    std::string line;
    int32_t number = 0;
    while (nextLine(list, line)) {
        ++number;
        Listed entry;
        if (!parseChecksumLine(line, entry.hex, entry.path)) {
            ++counters_.damaged;
            const char* format = "Pruefsummen-Datei %s ... FEHLER (Zeile %i nicht lesbar)\n";
            failureLine(format, listPath.c_str(), number);
            errorFileLine(errorFilePath_, format, listPath.c_str(), number);
            continue;
        }
        lines.push_back(std::move(entry));
    }
    bool readFailed = std::ferror(list) != 0;
    std::fclose(list);
    if (readFailed) handler.damage(listPath, "%s ... FEHLER (kann nicht gelesen werden)\n");

    std::unordered_map<std::string_view, Listed*> byPath;
    byPath.reserve(lines.size());
    // A path listed twice is checked against its first line.
    for (Listed& entry : lines)
        if (!byPath.emplace(entry.path, &entry).second) entry.met = true;
    {
        CheckWork work(copyWorkers(), handler);
        walk(folder, std::string(), true, byPath, work, handler);
        work.finish();
    }
    for (const Listed& entry : lines) {
        if (entry.met) continue;
        ++counters_.files;
        handler.damage(hostPath(folder, entry.path), "%s ... FEHLER (fehlt)\n");
    }
}
