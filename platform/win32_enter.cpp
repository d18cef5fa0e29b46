// The OS layer on Windows, a copy's destination folders: each reached by its path from
// the one above it, never where a junction or symbolic link stands; names within are
// reached by their full paths, the work files new and never through a reparse point.
#include "platform/platform.h"
#include "platform/win32_held.h"

namespace plat {

namespace {

std::string within(HeldFolder folder, const char* name) { return folder->prefix + name; }

// The folder's own path, without the separator behind it (a root keeps its own).
std::string folderPath(HeldFolder folder) {
    std::string path = folder->prefix;
    if (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

std::string withSeparator(std::string path) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}

}  // namespace

HeldFolder holdDestination(const char* path) { return holdFolder(path); }

HeldFolder enterFolder(HeldFolder parent, const char* name, bool make, EnterResult& result) {
    result = EnterResult::Failed;
    if (!parent) return nullptr;
    const std::string path = within(parent, name);
    uint32_t attributes = getAttributes(path.c_str());
    bool made = false;
    if (attributes == kAttrInvalid) {
        if (!make) {
            result = EnterResult::Missing;
            return nullptr;
        }
        made = makeFolder(path.c_str());
        attributes = getAttributes(path.c_str());
        if (attributes == kAttrInvalid) return nullptr;
    }
    // A junction or a symbolic link to a folder is never entered.
    if ((attributes & (kAttrFolder | kAttrReparsePoint)) != kAttrFolder) {
        result = EnterResult::Link;
        return nullptr;
    }
    // The run fills an existing one: read-only, hidden and system go until it is complete.
    if (!made) setAttributes(path.c_str(), 0);
    result = made ? EnterResult::Made : EnterResult::Entered;
    return new HeldFolderState{withSeparator(path)};
}

OpenFolder listHeldFolder(HeldFolder folder) {
    return folder ? openFolder(folderPath(folder).c_str()) : nullptr;
}

bool findExactIn(HeldFolder folder, const char* name, FindData& out) {
    return folder && findExact(within(folder, name).c_str(), out);
}

File createFileIn(HeldFolder folder, const char* name, NewFile& made, bool, uint32_t) {
    return folder ? createFile(within(folder, name).c_str(), made) : File();
}

// Windows makes every file with its name.
bool nameOpenFileIn(const File&, HeldFolder, const char*) { return false; }

bool replaceFileIn(HeldFolder folder, const char* from, const char* to) {
    return folder && replaceFile(within(folder, from).c_str(), within(folder, to).c_str());
}

bool removeFileEntryIn(HeldFolder folder, const char* name) {
    return folder && removeFileEntry(within(folder, name).c_str());
}

bool setFileTimesIn(HeldFolder folder, const char* name, int64_t creationNs, int64_t lastAccessNs,
                    int64_t lastWriteNs) {
    return folder &&
           setFileTimes(within(folder, name).c_str(), creationNs, lastAccessNs, lastWriteNs);
}

// The Windows build copies what an entry leads to and makes no further names of a copy.
bool copyEntryItselfIn(const char*, HeldFolder, const char*, const FindData&, bool* made) {
    if (made) *made = false;
    return false;
}
bool linkFileIn(HeldFolder, const char*, HeldFolder, const char*) { return false; }

LinkResult makeHardLinkTo(const char* existingPath, HeldFolder folder, const char* newName) {
    if (!folder) return LinkResult::Failed;
    return makeHardLink(existingPath, within(folder, newName).c_str());
}

bool finishFolderCopyIn(const char* source, HeldFolder target, uint32_t attributes) {
    if (!target) return false;
    // A junction laid in the folder's place since it was entered gets nothing.
    const std::string path = folderPath(target);
    const uint32_t now = getAttributes(path.c_str());
    if (now == kAttrInvalid || (now & (kAttrFolder | kAttrReparsePoint)) != kAttrFolder)
        return false;
    return finishFolderCopy(source, path.c_str(), attributes);
}

bool describeHeld(HeldFolder folder, FindData& out) {
    if (!folder || !findExact(folderPath(folder).c_str(), out)) return false;
    // A junction laid in the folder's place since it was entered is no description of it.
    return (out.attributes & (kAttrFolder | kAttrReparsePoint)) == kAttrFolder;
}

bool setHeldAttributes(HeldFolder folder, uint32_t attributes) {
    FindData found;
    return describeHeld(folder, found) && setAttributes(folderPath(folder).c_str(), attributes);
}

bool setHeldTimes(HeldFolder folder, int64_t creationNs, int64_t lastAccessNs,
                  int64_t lastWriteNs) {
    FindData found;
    return describeHeld(folder, found) &&
           setFileTimes(folderPath(folder).c_str(), creationNs, lastAccessNs, lastWriteNs);
}

MakeResult makeNewFolderIn(HeldFolder parent, const char* name) {
    return parent ? makeNewFolder(within(parent, name).c_str()) : MakeResult::Failed;
}

MakeResult createNewFileIn(HeldFolder folder, const char* name, const char* content,
                           size_t length) {
    return folder ? createNewFile(within(folder, name).c_str(), content, length)
                  : MakeResult::Failed;
}

MakeResult renameNewIn(HeldFolder folder, const char* from, const char* to) {
    return folder ? renameNew(within(folder, from).c_str(), within(folder, to).c_str())
                  : MakeResult::Failed;
}

bool flushWrittenIn(HeldFolder folder) {
    return folder && flushWritten(folderPath(folder).c_str());
}

}  // namespace plat
