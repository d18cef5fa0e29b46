#include "fs/fileops.h"

#include <cstring>

#include "fs/paths.h"
#include "platform/platform.h"

namespace {

// The entry of exactly this path, with the reconnect rule: a miss on a drive-letter
// path restores the remembered connection, then it is looked up once more. Never a
// pattern: a listed name holding '?' or '*' must not match another file.
bool firstMatch(const std::string& path, plat::FindData& found) {
    if (plat::findExact(path.c_str(), found)) return true;
    reconnectForPath(path);
    return plat::findExact(path.c_str(), found);
}

bool isDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

bool fileExists(const std::string& path) {
    plat::FindData found;
    if (!firstMatch(path, found)) return false;
    return (found.attributes & plat::kAttrFolder) == 0;
}

bool folderExists(const std::string& path) {
    plat::FindData found;
    if (!firstMatch(path, found)) return false;
    return (found.attributes & plat::kAttrFolder) != 0 && !isDotOrDotDot(found.name);
}

int32_t fileWriteTime(const std::string& path) {
    plat::FindData found;
    if (!firstMatch(path, found)) return 0;
    return found.lastWriteTime;
}

int makeFolderPath(const std::string& path) {
    if (folderExists(path)) return 0;
    // A longer path would have to be cut to fit the work copy, and a cut path names a
    // different folder: it is not created.
    if (path.empty() || path.size() > kMaxPathText) return 1;
    plat::makeFolder(path.c_str());
    if (folderExists(path)) return 0;

    size_t cut = path.rfind(plat::kPathSeparator);
    if (cut == std::string::npos) return 1;
    // Cutting at the very first character leaves the root itself ("/" on POSIX) rather
    // than an empty text; the root is never created, so the chain ends there.
    std::string parent = path.substr(0, cut == 0 ? 1 : cut);
    if (parent == path) return 1;
    if (makeFolderPath(parent) != 0) return 1;
    plat::makeFolder(path.c_str());
    return folderExists(path) ? 0 : 1;
}

bool ignoresCase(const std::string& path) {
    if (plat::kIsWindows) return true;
    // The last name with a letter: in the walk the archive folder's own name at the latest,
    // which lies on the file system written to.
    size_t end = path.size();
    while (end > 0) {
        const size_t start = path.rfind(plat::kPathSeparator, end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string swapped = path;
        bool letter = false;
        for (size_t i = from; i < end; ++i) {
            char& c = swapped[i];
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 32);
                letter = true;
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c + 32);
                letter = true;
            }
        }
        if (letter) {
            plat::FindData found;
            if (!plat::findExact(swapped.c_str(), found)) return false;
            // Found: the entry itself, unless its parent holds that name as well. (The
            // identities cannot tell: a FUSE file system numbers each name apart.)
            const std::string want = swapped.substr(from, end - from);
            const std::string pattern = path.substr(0, from) + "*";
            plat::FindHandle search = plat::findFirst(pattern.c_str(), found);
            if (search == nullptr) return false;
            bool listed = false;
            do listed = want == found.name;
            while (!listed && plat::findNext(search, found));
            plat::findClose(search);
            return !listed;
        }
        if (start == std::string::npos) break;
        end = start;
    }
    return false;
}
