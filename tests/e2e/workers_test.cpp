// Copies in parallel must not change what a run reports or what it leaves: the same tree,
// with failures in it, backed up with one copy worker (the sequential path) and with
// several must give the same console output, error file, counts, exit code and archive,
// byte for byte. Every run goes into the same target path (moved aside after each run),
// so that only the run's date and time, and the archive folder names made of them, are
// masked.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/heldfile.h"
#include "e2e/promise.h"

namespace fs = std::filesystem;

namespace {

// 1 is the sequential path all others are compared with; 16 is the most there may be.
const int kWorkerCounts[] = {1, 4, 16};

// Whether `text` at `at` has the shape: '9' stands for any digit, all else for itself.
bool shapeAt(const std::string& text, size_t at, const std::string& shape) {
    if (text.size() - at < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        char c = text[at + i];
        if (shape[i] == '9' ? (c < '0' || c > '9') : c != shape[i]) return false;
    }
    return true;
}

// The run's clock in a report: archive folder names, dates with times, and the weekday
// before the date at the end of the console output. (A scan, not a regular expression:
// the reports run to megabytes, and the suite runs once more under ThreadSanitizer.)
std::string masked(const std::string& text) {
    static const std::pair<std::string, std::string> shapes[] = {
        {"\n9 99.99.9999  99:99:99", "\n<tag> <datum und zeit>"},
        {"ARCHIV_99999999_999999", "ARCHIV_<zeit>"},
        {"99.99.9999  99:99:99", "<datum und zeit>"}};
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        for (const auto& [shape, replacement] : shapes)
            if (shapeAt(text, at, shape)) {
                out += replacement;
                at += shape.size();
                replaced = true;
                break;
            }
        if (!replaced) out += text[at++];
    }
    return out;
}

std::string content(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return s;
}

void setTime(const std::string& path, time_t seconds, long nanoseconds) {
    timespec t[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// The first line where two texts part, with its neighbours; empty when they are equal.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    std::vector<std::string> a = lines(expected), b = lines(actual);
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    std::string text = "line " + std::to_string(at + 1) + " (of " + std::to_string(a.size()) +
                       " and " + std::to_string(b.size()) + "):\n";
    for (size_t i = at; i < at + 3; ++i) {
        text += "  one worker: " + (i < a.size() ? a[i] : std::string("<end>")) + "\n";
        text += "  several:    " + (i < b.size() ? b[i] : std::string("<end>")) + "\n";
    }
    return text;
}

std::vector<std::string> treeDifferences(const verify::TreeState& expected,
                                         const verify::TreeState& actual) {
    std::vector<std::string> out;
    for (const auto& [path, state] : expected) {
        auto it = actual.find(path);
        if (it == actual.end())
            out.push_back("missing " + path);
        else if (!(it->second == state))
            out.push_back("differs " + path);
    }
    for (const auto& [path, state] : actual)
        if (!expected.count(path)) out.push_back("extra " + path);
    if (out.size() > 20) out.resize(20);
    return out;
}

// What an archive folder holds, for comparing runs made at different times: the list of
// sources at its top is written when the run starts, so its time is the run's clock; its
// content still counts.
verify::TreeState archiveState(const std::string& archive) {
    verify::TreeState state = verify::snapshot(archive);
    const auto sources = state.find("~vaultix~quellen~.txt");
    if (sources != state.end()) sources->second.mtimeNs = 0;
    return state;
}

// Per file of an archive folder: whether it is the same file (a hard link) as its
// counterpart in another archive folder.
std::map<std::string, bool> sharedWith(const std::string& archive, const std::string& other) {
    std::map<std::string, bool> shared;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(archive, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string rel = fs::relative(it->path(), archive).string();
        struct stat a, b;
        shared[rel] = lstat(it->path().c_str(), &a) == 0 &&
                      lstat((other + "/" + rel).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino;
    }
    return shared;
}

// Names the run leaves only while it works: a file's copy under its temporary name (one
// per worker) and the mark of an unfinished archive folder.
std::vector<std::string> leftovers(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.rfind("~vaultix~kopie~", 0) == 0 || name.rfind("~vaultix~unfertig~", 0) == 0)
            found.push_back(it->path().string());
    }
    return found;
}

struct Outcome {
    e2e::ProcessResult first, second;
    std::string firstErrors, secondErrors;  // the error file after each run
    std::string archive1, archive2;         // host paths, in the moved-aside target
};

class Workers : public e2e::SourceTargetTest {
protected:
    // Entries the run cannot copy, as host paths: each must be named with a FEHLER line.
    std::vector<std::string> unreadable;
    std::string closedFolder, listOnlyFolder;
    std::vector<std::string> changed;  // relative paths, changed after the first run
    std::string deepFolder, vanishing;  // natively

    std::vector<std::string> folders;

    // File i of the tree, in its folder.
    std::string fileOf(int i) const {
        char name[32];
        std::snprintf(name, sizeof name, "/f%04d.dat", i);
        return folders[static_cast<size_t>(i) % folders.size()] + name;
    }

    void writeTreeFile(int i) {
        const size_t sizes[] = {0, 1, 511, 4096, 4097, 20000};
        const std::string path = fileOf(i);
        size_t size = i % 300 == 150 ? 300 * 1024 + 7 : sizes[i % 6];
        writeFile(path, content(size, static_cast<unsigned>(i)));
        if (i % 5 == 2) chmod(path.c_str(), isWine() ? 0444 : 0640 - (i % 3) * 040);
        setTime(path, 1500000000 + i * 61, (i * 7919L % 10000000L) * 100);
    }

    // A few thousand files in nested folders: empty ones, small ones, some of a few
    // hundred KB, with their own times and modes; empty folders; natively also links
    // and files with several names.
    void makeTree() {
        folders = {src};
        for (int i = 1; i <= 40; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/d%02d", i);
            // Three subfolders per folder: d01 to d03 on top, d04 to d06 in d01, ...
            folders.push_back(folders[static_cast<size_t>((i - 1) / 3)] + name);
            makeDirs(folders.back());
        }
        for (int i = 0; i < 3000; ++i) writeTreeFile(i);
        for (const char* name : {"/Übersicht ä.txt", "/Ελληνικά.txt", "/日本語.txt"})
            writeFile(folders[7] + name, name);
        makeDirs(src + "/leer/auch leer");
        if (!isWine()) {
            // Several names of one file (a large one among them), in one folder and
            // across folders, and links (a dangling one among them) copied as links.
            for (int i : {150, 43}) {
                const std::string first = fileOf(i);
                const std::string base = fs::path(first).filename().string();
                for (const std::string& more : {fs::path(first).parent_path().string() + "/zweiter_" + base,
                                                folders[39] + "/dritter_" + base})
                    if (link(first.c_str(), more.c_str()) != 0) ADD_FAILURE() << "link " << more;
            }
            if (symlink("f0042.dat", (folders[1] + "/verweis").c_str()) != 0 ||
                symlink("nirgends", (folders[2] + "/ins_leere").c_str()) != 0)
                ADD_FAILURE() << "symlink";
            makeVanishingFile();
        }
    }

    // A folder so deep that one line of a file in it fills most of the error pipe's page,
    // with far more files than the walk may run ahead of its output. Once the test has
    // read the start of the first such line, the run cannot write a second one, and the
    // file near the end of the folder's listing has been listed but not yet opened, with
    // one worker or several: it vanishes then.
    void makeVanishingFile() {
        deepFolder = src + "/tief";
        while (deepFolder.size() < src.size() + 2400) deepFolder += "/" + std::string(200, 't');
        for (int i = 0; i < 1200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/v%04d.txt", i);
            writeFile(deepFolder + name, name);
        }
        std::vector<std::string> listed;  // in the order the run lists them
        if (DIR* d = opendir(deepFolder.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') listed.push_back(e->d_name);
            closedir(d);
        }
        ASSERT_EQ(listed.size(), 1200u);
        vanishing = deepFolder + "/" + listed[listed.size() - 10];
    }

    void restoreVanishingFile() {
        if (!vanishing.empty()) writeFile(vanishing, "/" + fs::path(vanishing).filename().string());
    }

    // Natively: files without read permission (a large one among them), a folder that
    // cannot be opened and one that can be listed but whose entries cannot be reached
    // (the listing names files that then cannot be opened), met by a run without root's
    // override. Under Wine, whose server keeps root's rights, the same by holding the
    // files and the folder open without sharing.
    void breakSomeEntries() {
        unreadable = {fileOf(0), fileOf(44), fileOf(450), fileOf(2990)};
        closedFolder = folders[5];  // with the subfolders d16 to d18 below it
        listOnlyFolder = folders[33];
        if (isWine()) {
            std::vector<std::string> held;
            for (const std::string& f : unreadable) held.push_back(programPath(f));
            held.push_back(programPath(closedFolder));
            holder_ = std::make_unique<e2e::HeldFile>(held);
            if (!holder_->problem().empty()) GTEST_SKIP() << holder_->problem();
            listOnlyFolder.clear();
            return;
        }
        for (const std::string& f : unreadable) chmod(f.c_str(), 0);
        chmod(closedFolder.c_str(), 0);
        chmod(listOnlyFolder.c_str(), 0444);
    }

    // Between the two runs a few files change, so the second run copies them and links
    // the rest; before the next pair of runs they are as they were.
    static constexpr int kChanged[] = {41, 20, 40};
    void changeSomeFiles() {
        changed.clear();
        for (int i : kChanged) {
            writeFile(fileOf(i), "changed " + std::to_string(i));
            setTime(fileOf(i), 1600000000, 0);
            changed.push_back(fs::relative(fileOf(i), src).string());
        }
    }
    void restoreChangedFiles() {
        for (int i : kChanged) writeTreeFile(i);
    }

    // One run; its error file's text comes back in `errors`. Natively the error file is
    // a pipe of one page that the test reads in small pieces until the first line of the
    // deep folder shows, and removes the vanishing file then. (Under Wine such a pipe
    // would block the wine server itself.)
    e2e::ProcessResult runWith(int workers, bool hardLinks, std::string& errors) {
        e2e::RunExtras extras;
        if (!isWine()) extras.commandPrefix = withoutRootOverride();
        extras.environment = {{"VAULTIX_WORKERS", std::to_string(workers)}};
        extras.timeoutSeconds = 600;
        std::vector<std::string> args{programPath(src), programPath(target),
                                      option("/F=", errorFile), "/X"};
        if (hardLinks) args.push_back("/H");
        if (isWine()) {
            auto r = run(args, std::nullopt, extras);
            errors = e2e::readProgramText(errorFile);
            std::remove(errorFile.c_str());
            return r;
        }
        restoreVanishingFile();
        std::remove(errorFile.c_str());
        if (mkfifo(errorFile.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo";
        const int fd = open(errorFile.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || fcntl(fd, F_SETPIPE_SZ, 4096) < 0) ADD_FAILURE() << "error pipe";
        errors.clear();
        std::atomic<bool> finished{false};
        bool removed = false;
        const std::string lineStart = "\n" + deepFolder + "/";
        auto readSome = [&] {
            char piece[65536];
            ssize_t n = read(fd, piece, removed ? sizeof piece : 64);
            if (n > 0) errors.append(piece, static_cast<size_t>(n));
            return n > 0;
        };
        std::thread reader([&] {
            for (;;) {
                if (readSome()) {
                    if (!removed && errors.find(lineStart) != std::string::npos) {
                        std::remove(vanishing.c_str());
                        removed = true;
                    }
                    continue;
                }
                if (finished) return;
                pollfd p{fd, POLLIN, 0};
                poll(&p, 1, 20);
            }
        });
        auto r = run(args, std::nullopt, extras);
        finished = true;
        reader.join();
        while (readSome()) {
        }
        close(fd);
        EXPECT_TRUE(removed) << "the deep folder's lines never came";
        return r;
    }

    // Both runs into the target, which is then moved aside. The first run copies
    // everything; the second, with hard links, links what is unchanged and copies the
    // rest.
    Outcome backUpTwice(int workers) {
        Outcome o;
        restoreChangedFiles();
        o.first = runWith(workers, false, o.firstErrors);
        o.first.out = masked(o.first.out);
        o.firstErrors = masked(o.firstErrors);
        changeSomeFiles();
        o.second = runWith(workers, true, o.secondErrors);
        o.second.out = masked(o.second.out);
        o.secondErrors = masked(o.secondErrors);
        const std::string kept = host("mit_" + std::to_string(workers));
        fs::rename(target, kept);
        std::vector<std::string> archives = archivesIn(kept);
        if (archives.size() == 2) {
            o.archive1 = kept + "/" + archives[0];
            o.archive2 = kept + "/" + archives[1];
        }
        makeDirs(target);
        return o;
    }

    void openUpForTheChecks() {
        if (isWine()) {
            holder_.reset();
            return;
        }
        chmod(closedFolder.c_str(), 0755);
        chmod(listOnlyFolder.c_str(), 0755);
    }

    // Every injected failure is named in the first run's report where the check can see
    // it: no earlier backup holds any of them.
    void expectFailuresNamed(const e2e::ProcessResult& r) {
        const std::string lost = " ... FEHLER (nicht kopiert, keine fruehere Sicherung)";
        for (const std::string& f : unreadable) EXPECT_TRUE(hasLine(r.out, programPath(f) + lost)) << f;
        EXPECT_TRUE(hasLine(r.out, programPath(closedFolder) + lost)) << r.out;
        if (!listOnlyFolder.empty()) {
            EXPECT_NE(r.out.find("\n" + programPath(listOnlyFolder)), std::string::npos);
        }
    }

private:
    std::unique_ptr<e2e::HeldFile> holder_;
};

TEST_P(Workers, OneWorkerAndSeveralGiveTheSameReportAndArchive) {
    makeTree();
    breakSomeEntries();
    if (IsSkipped()) return;

    std::vector<std::pair<int, Outcome>> outcomes;
    for (int workers : kWorkerCounts) outcomes.emplace_back(workers, backUpTwice(workers));
    openUpForTheChecks();

    const Outcome& base = outcomes.front().second;
    ASSERT_FALSE(base.archive1.empty()) << base.first.out << base.second.out;
    EXPECT_EQ(base.first.exitCode, 2) << base.first.out;
    EXPECT_EQ(base.second.exitCode, 2) << base.second.out;
    expectFailuresNamed(base.first);
    EXPECT_GT(verify::readSummary(base.first.out).copied, 2500) << base.first.out;
    // The second run links what is unchanged.
    EXPECT_NE(base.second.out.find(" Dateien als feste Verknuepfung angelegt"), std::string::npos)
        << base.second.out;
    const verify::TreeState first = archiveState(base.archive1);
    const verify::TreeState second = archiveState(base.archive2);
    const auto linked = sharedWith(base.archive2, base.archive1);

    for (const auto& [workers, o] : outcomes) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        // A run that ended early says how: its exit code and what the system said.
        ASSERT_FALSE(o.archive1.empty())
            << "exit codes " << o.first.exitCode << (o.first.timedOut ? " (timed out)" : "")
            << " and " << o.second.exitCode << (o.second.timedOut ? " (timed out)" : "")
            << "\nstandard error:\n" << o.first.err << o.second.err << "\n"
            << o.first.out << o.second.out;
        // Each run keeps what every run promises...
        expectPromise(o.first, {sourceCopy(src, o.archive1, changed)}, "");
        expectPromise(o.second, {sourceCopy(src, o.archive2)}, "");
        EXPECT_TRUE(leftovers(fs::path(o.archive1).parent_path()).empty())
            << verify::joinLines(leftovers(fs::path(o.archive1).parent_path()));
        if (!vanishing.empty()) {
            // It was gone before the run came to open it.
            EXPECT_FALSE(exists(o.archive1 + vanishing.substr(src.size())));
            EXPECT_FALSE(exists(o.archive2 + vanishing.substr(src.size())));
        }
        if (workers == 1) continue;
        // ...and reports and leaves exactly what the sequential run does.
        EXPECT_EQ(o.first.exitCode, base.first.exitCode);
        EXPECT_EQ(o.second.exitCode, base.second.exitCode);
        EXPECT_EQ(firstDifference(base.first.out, o.first.out), "") << "console, first run";
        EXPECT_EQ(firstDifference(base.second.out, o.second.out), "") << "console, second run";
        EXPECT_EQ(firstDifference(base.first.err, o.first.err), "") << "standard error";
        EXPECT_EQ(firstDifference(base.firstErrors, o.firstErrors), "") << "error file, first run";
        EXPECT_EQ(firstDifference(base.secondErrors, o.secondErrors), "")
            << "error file, second run";
        EXPECT_EQ(treeDifferences(first, archiveState(o.archive1)),
                  std::vector<std::string>{})
            << "first archive";
        EXPECT_EQ(treeDifferences(second, archiveState(o.archive2)),
                  std::vector<std::string>{})
            << "second archive";
        EXPECT_TRUE(sharedWith(o.archive2, o.archive1) == linked)
            << "the second archive links other files to the first";
    }
}

VAULTIX_E2E_FLAVOURS(Workers);

}  // namespace
