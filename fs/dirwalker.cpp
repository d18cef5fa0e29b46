/*
 * Lists one folder in two passes and keeps a growable list of listed entries. The file pass
 * (firstFile, nextFile) searches every kind of entry and delivers only files. Each subfolder it
 * meets is stored without the find data's name room. The subfolder pass (firstSubfolder,
 * nextSubfolder) replays that store when the same folder was just listed to its end, and otherwise
 * runs a folder-only search. Searches go through the held folder set by listIn, else by pattern
 * with one reconnect retry. closeSearch gathers each search's trouble before the handle goes.
 */
#include "fs/dirwalker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "fs/paths.h"

// ---- helpers ---------------------------------------------------------------------

void completeDriveRoot(std::string& path) {
    // Only a two-character text ending in ':' is changed: "D:" becomes "D:" plus the separator,
    // while "D:x" or "D:\" stay as they are.
    if (path.size() == 2 && path[1] == ':') path += plat::kPathSeparator;
}

// A hit is only a probe: its handle is closed at once and nothing is kept. A miss triggers the
// reconnect, but the search is not repeated here.
void trialSearch(const std::string& pattern) {
    plat::FindData scratch;
    plat::FindHandle handle = plat::findFirst(pattern.c_str(), scratch);
    if (handle) {
        plat::findClose(handle);
        return;
    }
    // reconnectForPath upper-cases the drive letter itself.
    reconnectForPath(pattern);
}

// ---- entry list ------------------------------------------------------------------

struct EntryList::TextChunk {
    // Chunks are chained newest first, so free() can release them all by walking this link.
    TextChunk* previous;
    size_t size;  // bytes of text room behind the header
    // The text room lies in the same malloc block right behind the header, as storeText allocates
    // sizeof(TextChunk) plus the room.
    char* text() { return reinterpret_cast<char*>(this + 1); }
};

namespace {
// A text longer than this gets a chunk of exactly its own size.
constexpr size_t kTextChunkSize = 64 * 1024;
constexpr size_t kMinSlots = 16;
}  // namespace

bool EntryList::allocate(int32_t n, uint32_t slotSize) {
    // Only for an empty list; with a block held, grow would append instead.
    if (slots_ || n <= 0 || slotSize == 0) return false;
    return grow(n, slotSize);
}

bool EntryList::grow(int32_t n, uint32_t slotSize) {
    if (n <= 0 || slotSize == 0) return false;
    if (slots_ && slotSize != slotSize_) return false;
    // These two checks keep count within int32 and the byte size of the block within size_t before
    // anything is multiplied.
    if (static_cast<int64_t>(count_) + n > INT32_MAX) return false;
    size_t needed = static_cast<size_t>(count_) + static_cast<size_t>(n);
    if (needed > SIZE_MAX / slotSize) return false;
    if (needed > capacity_) {
        // Doubling keeps the copies amortised; when the doubled block cannot be had,
        // the exact size is tried before giving up.
        size_t wanted = capacity_ * 2;
        if (wanted < kMinSlots) wanted = kMinSlots;
        // With capacity 16, count 16 and n 40, needed is 56; the doubled 32 is too small, so
        // exactly 56 slots are requested.
        if (wanted < needed || wanted > SIZE_MAX / slotSize) wanted = needed;
        void* block = std::realloc(slots_, wanted * slotSize);
        if (!block && wanted != needed) {
            wanted = needed;
            block = std::realloc(slots_, wanted * slotSize);
        }
        // realloc leaves the old block on failure; free() releases it and every stored text, so
        // pointers into either are no longer valid.
        if (!block) {
            free();
            return false;
        }
        slots_ = static_cast<unsigned char*>(block);
        capacity_ = wanted;
    }
    // Only the new slots are zeroed; the earlier ones keep their records across the realloc.
    std::memset(slots_ + static_cast<size_t>(count_) * slotSize, 0,
                static_cast<size_t>(n) * slotSize);
    count_ = static_cast<int32_t>(needed);
    slotSize_ = slotSize;
    return true;
}

// The record must hold slotSize_ bytes; at() rejects an index outside 0 .. count-1.
bool EntryList::put(int32_t i, const void* record) {
    void* slot = at(i);
    if (!slot || !record) return false;
    std::memcpy(slot, record, slotSize_);
    return true;
}

void* EntryList::at(int32_t i) const {
    if (!slots_ || i < 0 || i >= count_) return nullptr;
    return slots_ + static_cast<size_t>(i) * slotSize_;
}

void EntryList::free() {
    std::free(slots_);
    slots_ = nullptr;
    count_ = 0;
    slotSize_ = 0;
    capacity_ = 0;
    while (texts_) {
        TextChunk* previous = texts_->previous;
        std::free(texts_);
        texts_ = previous;
    }
    textUsed_ = 0;
}

const char* EntryList::storeText(std::string_view text) {
    size_t needed = text.size() + 1;
    // A text that does not fit, terminator included, starts a new chunk; the rest of the old chunk
    // stays unused. A 10-character text needs 11 bytes.
    if (!texts_ || texts_->size - textUsed_ < needed) {
        size_t room = needed > kTextChunkSize ? needed : kTextChunkSize;
        auto* chunk = static_cast<TextChunk*>(std::malloc(sizeof(TextChunk) + room));
        if (!chunk) return nullptr;
        chunk->previous = texts_;
        chunk->size = room;
        texts_ = chunk;
        textUsed_ = 0;
    }
    char* out = texts_->text() + textUsed_;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    textUsed_ += needed;
    return out;
}

// ---- walker ----------------------------------------------------------------------

namespace {
bool isDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}
bool isFolder(const plat::FindData& found) {
    return (found.attributes & plat::kAttrFolder) != 0;
}
}  // namespace

DirWalker::DirWalker() { reset(); }

// Closing a search left open costs nothing and keeps a handle from leaking.
DirWalker::~DirWalker() { closeSearch(); }

void DirWalker::reset() {
    closeSearch();
    kept_.clear();
    listedFolder_ = false;
    fromKept_ = false;
    entries_.free();
}

// Clears the previous search's trouble, completes a bare drive in the caller's text and remembers
// the folder, so that firstSubfolder can tell whether the kept subfolders belong to it. An empty
// folder searches the current folder.
bool DirWalker::startSearch(std::string& folder, plat::FindKind wanted) {
    closeSearch();
    listingFailed_ = false;
    undescribed_.clear();
    currentName_.clear();
    completeDriveRoot(folder);
    folder_ = folder;
    std::string pattern = folder.empty() ? std::string("*.*") : joinPath(folder, "*.*");
    // A pattern beyond the path capacity is a folder that
    // cannot be searched, never a shortened one.
    if (pattern.size() > kMaxPathText) return false;
    // Through a held folder the pattern serves only the length check: there is no lookup by path
    // and no reconnect.
    if (in_ != nullptr) {
        search_ = plat::findFirstIn(in_, found_, wanted);
        return search_ != nullptr;
    }
    search_ = plat::findFirst(pattern.c_str(), found_, wanted);
    // The reconnect rule: a drive whose network connection is remembered but down is
    // restored, and the search repeated once.
    if (search_ == nullptr && driveLetterOf(pattern) != '\0') {
        reconnectForPath(pattern);
        search_ = plat::findFirst(pattern.c_str(), found_, wanted);
    }
    return search_ != nullptr;
}

bool DirWalker::deliverCurrent() {
    currentName_ = found_.name;
    return true;
}

// "." and ".." are never kept. Each kept folder costs its name's length plus the fixed fields
// before and after the name array.
void DirWalker::keepSubfolder() {
    static_assert(std::is_trivially_copyable_v<plat::FindData>);
    if (isDotOrDotDot(found_.name)) return;
    KeptFolder& k = kept_.emplace_back();
    k.name = found_.name;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&found_);
    std::memcpy(k.before, bytes, sizeof k.before);
    std::memcpy(k.after, bytes + kAfterName, sizeof k.after);
}

// Rebuilds found_ from the kept parts. The name in found_ is cut to the array, but currentName_
// keeps it whole. Once the store is used up, fromKept_ is cleared.
bool DirWalker::deliverKept() {
    if (nextKept_ >= kept_.size()) {
        fromKept_ = false;
        return false;
    }
    const KeptFolder& k = kept_[nextKept_++];
    auto* bytes = reinterpret_cast<unsigned char*>(&found_);
    std::memcpy(bytes, k.before, sizeof k.before);
    std::memcpy(bytes + kAfterName, k.after, sizeof k.after);
    const size_t length = std::min(k.name.size(), sizeof found_.name - 1);
    std::memcpy(found_.name, k.name.data(), length);
    found_.name[length] = '\0';
    currentName_ = k.name;
    return true;
}

bool DirWalker::firstFile(std::string& folder) {
    kept_.clear();
    listedFolder_ = false;
    fromKept_ = false;
    // Every kind: the subfolders are kept for the subfolder pass.
    if (!startSearch(folder, plat::FindKind::Entries)) return false;
    // The first entry may be a folder, often "."; nextFile keeps it when it is a real subfolder
    // and moves on to the first file.
    if (isFolder(found_)) return nextFile();
    return deliverCurrent();
}

bool DirWalker::nextFile() {
    if (!search_) return false;
    for (;;) {
        // found_ here holds either a file just delivered, which is not kept, or a folder met at
        // the first entry, which is kept before the search moves past it.
        if (isFolder(found_)) keepSubfolder();
        if (!plat::findNext(search_, found_)) {
            closeSearch();
            // Only a listing that reached the folder's end has seen all its subfolders.
            listedFolder_ = !listingFailed_;
            return false;
        }
        if (!isFolder(found_)) return deliverCurrent();
    }
}

bool DirWalker::firstSubfolder(std::string& folder) {
    completeDriveRoot(folder);
    // The replay needs the same folder text after completion. The file pass closed its search
    // already, and clearing undescribed_ keeps its names from being reported twice.
    if (listedFolder_ && folder == folder_) {
        closeSearch();
        undescribed_.clear();  // the file pass met them already
        fromKept_ = true;
        nextKept_ = 0;
        return deliverKept();
    }
    listedFolder_ = false;
    fromKept_ = false;
    if (!startSearch(folder, plat::FindKind::Folders)) return false;
    if (isFolder(found_) && !isDotOrDotDot(found_.name)) return deliverCurrent();
    return nextSubfolder();
}

bool DirWalker::nextSubfolder() {
    if (fromKept_) return deliverKept();
    if (!search_) return false;
    for (;;) {
        // The handle stays open; the caller's closeSearch collects its trouble and closes it.
        if (!plat::findNext(search_, found_)) return false;  // the caller closes
        if (isFolder(found_) && !isDotOrDotDot(found_.name)) return deliverCurrent();
    }
}

// Trouble accumulates over the searches since the last start; a single failed listing keeps
// listingFailed_ set.
void DirWalker::takeTrouble() {
    const plat::FindTrouble& trouble = plat::findTrouble(search_);
    if (trouble.failed) listingFailed_ = true;
    undescribed_.insert(undescribed_.end(), trouble.undescribed.begin(),
                        trouble.undescribed.end());
}

int DirWalker::closeSearch() {
    if (search_) {
        // The trouble is read from the handle, so it must be taken before findClose.
        takeTrouble();
        plat::findClose(search_);
    }
    search_ = nullptr;
    return 0;
}

const std::string& DirWalker::currentName() const { return currentName_; }

const plat::FindData& DirWalker::currentFound() const { return found_; }

const DirEntry* DirWalker::entry(int32_t i) const {
    return static_cast<const DirEntry*>(entries_.at(i));
}

const char* DirWalker::entryPath(int32_t i) const {
    const DirEntry* e = entry(i);
    return e ? e->path() : nullptr;
}
