/*
 * ChecksumLines streams a checksum file in 64 KiB pieces and hands out one bounded line at a time.
 * ChecksumIndex::load reads it twice, once to count lines and once to turn each into a 64-bit key
 * of its path, its digest and its number, then sorts by key and keeps each key's first line for
 * find's binary search. pathsOfLines reads the file again for the paths of chosen line numbers.
 */
#include "proof/checksumindex.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "proof/checksumfile.h"

namespace {

bool digestFromHex(const std::string& hex, plat::Sha256Digest& digest) {
    if (hex.size() != digest.size() * 2) return false;
    // Only called after parseChecksumLine has accepted the hex and made it lower case, so only 0-9
    // and a-f reach this.
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<uint8_t>(value(hex[2 * i]) << 4 | value(hex[2 * i + 1]));
    return true;
}

}  // namespace

ChecksumLines::ChecksumLines(const std::string& path) {
    plat::FileId id;
    uint32_t names = 0;
    file_ = plat::openForReading(path.c_str(), id, names, &notFound_);
    if (file_) buffer_.resize(1 << 16);
}

ChecksumLines::~ChecksumLines() { plat::closeReading(file_); }

bool ChecksumLines::next(std::string& line) {
    line.clear();
    tooLong_ = false;
    if (!file_) return false;
    bool any = false;
    for (;;) {
        if (at_ == end_) {
            const int64_t n = plat::readSome(file_, buffer_.data(), buffer_.size());
            // A read of 0 bytes ends the file: a last line without a feed is still returned if
            // this call took any byte of it, while a read error sets failed_ and ends with false.
            if (n <= 0) {
                failed_ = n < 0;
                return !failed_ && any;
            }
            at_ = 0;
            end_ = static_cast<size_t>(n);
        }
        any = true;
        const char* from = buffer_.data() + at_;
        const char* feed = static_cast<const char*>(std::memchr(from, '\n', end_ - at_));
        const size_t piece = feed ? static_cast<size_t>(feed - from) : end_ - at_;
        // Past the limit nothing more is kept: the rest is only looked through for the feed.
        if (!tooLong_ && line.size() + piece > kMaxChecksumLineText) {
            tooLong_ = true;
            line.clear();
            // Gives back what the kept part had grown to, so the string's capacity stays near the
            // limit.
            line.shrink_to_fit();
        }
        if (!tooLong_) line.append(from, piece);
        at_ += piece;
        if (!feed) continue;
        ++at_;
        return true;
    }
}

uint64_t ChecksumIndex::keyOf(std::string_view relativePath) {
    // FNV-1a, then mixed: the same key on every system and build, unlike std::hash.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : relativePath) h = (h ^ c) * 0x100000001b3ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

bool ChecksumIndex::load(const std::string& path,
                         const std::function<void(uint32_t line)>& unreadable,
                         const std::function<void(uint32_t line, uint32_t first)>& conflicting) {
    entries_.clear();
    notFound_ = false;
    lines_ = 0;
    // Counted first, so that the table is made once at its size (no doubling on the way).
    size_t count = 0;
    {
        ChecksumLines counting(path);
        notFound_ = counting.notFound();
        std::string line;
        while (counting.next(line)) ++count;
        // A file that cannot be opened or read to its end fails before any entry is made, and
        // lines_ stays 0.
        if (!counting.isOpen() || counting.failed()) return false;
    }
    entries_.reserve(count);

    ChecksumLines file(path);
    std::string line, hex, relative;
    uint32_t number = 0;
    // Stopping at the counted number keeps lines added between the two passes out, so the table
    // never grows past its reserve.
    while (number < count && file.next(line)) {
        ++number;
        Entry entry{};
        if (file.tooLong() || !parseChecksumLine(line, hex, relative) ||
            !digestFromHex(hex, entry.digest)) {
            unreadable(number);
            continue;
        }
        entry.key = keyOf(relative);
        entry.line = number;
        entries_.push_back(entry);
    }
    lines_ = number;
    const bool whole = file.isOpen() && !file.failed();
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        // Within a key, the lowest line comes first, which is the one the loop below keeps.
        return a.key != b.key ? a.key < b.key : a.line < b.line;
    });
    // The first line of a path holds; a later one that disagrees is told.
    std::vector<Entry>::iterator kept = entries_.begin();
    for (auto at = entries_.begin(); at != entries_.end(); ++at) {
        if (at == entries_.begin() || at->key != (kept - 1)->key) {
            *kept++ = *at;
            continue;
        }
        if (at->digest != (kept - 1)->digest && conflicting) conflicting(at->line, (kept - 1)->line);
    }
    entries_.erase(kept, entries_.end());
    return whole;
}

ChecksumIndex::Entry* ChecksumIndex::find(std::string_view relativePath) {
    const uint64_t key = keyOf(relativePath);
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, uint64_t k) { return e.key < k; });
    // Paths whose keys agree land on the same entry, the one with the lowest line.
    return at != entries_.end() && at->key == key ? &*at : nullptr;
}

bool pathsOfLines(const std::string& path, const std::vector<uint32_t>& lines,
                  const std::function<void(uint32_t line, const std::string& path)>& found) {
    ChecksumLines file(path);
    std::string line, hex, relative;
    uint32_t number = 0;
    auto next = lines.begin();
    while (next != lines.end() && file.next(line)) {
        ++number;
        // The numbers must ascend: one passed over is never looked at again, and reading ends once
        // every listed line is met.
        if (number != *next) continue;
        ++next;
        if (!file.tooLong() && parseChecksumLine(line, hex, relative)) found(number, relative);
    }
    return file.isOpen() && !file.failed();
}
