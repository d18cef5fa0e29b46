// An archive folder's checksum file read for lookups by path. Each line is held as a key
// of its path, its digest and its line number (48 bytes), not as its text: the lines of
// millions of files fit where their paths would not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hash.h"
#include "platform/platform.h"

// The lines of a checksum file, opened as a plain file and never through a link (it lies
// in a target others may write to: a link there to a device or a pipe must not hold a
// run).
class ChecksumLines {
public:
    explicit ChecksumLines(const std::string& path);
    ~ChecksumLines();
    ChecksumLines(const ChecksumLines&) = delete;
    ChecksumLines& operator=(const ChecksumLines&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // Not open because the name does not exist; any other failure to open is no "missing".
    bool notFound() const { return notFound_; }
    // The next line without its line feed; false at the end or on a failure. A line longer
    // than kMaxChecksumLineText is read through to its end but not kept: it comes back
    // empty, with tooLong() set, so that memory stays bounded whatever the file holds.
    bool next(std::string& line);
    bool tooLong() const { return tooLong_; }
    bool failed() const { return failed_; }

private:
    plat::ReadHandle file_ = nullptr;
    std::vector<char> buffer_;
    size_t at_ = 0, end_ = 0;
    bool notFound_ = false;
    bool tooLong_ = false;
    bool failed_ = false;
};

class ChecksumIndex {
public:
    struct Entry {
        uint64_t key;
        plat::Sha256Digest digest;
        uint32_t line;  // from 1
        bool met;       // free for the user of the index
    };

    // Reads every line of a checksum file. A line that cannot be read (too long among
    // them) goes to unreadable with its number and is left out. Of a path listed more
    // than once, the first line holds; a later line with another digest goes to
    // conflicting with its number and the first one's (one with the same digest says
    // nothing new and is left out too). False when the file could not be opened or read
    // to its end; notFound() then tells whether it is just not there.
    bool load(const std::string& path, const std::function<void(uint32_t line)>& unreadable,
              const std::function<void(uint32_t line, uint32_t first)>& conflicting = {});
    bool notFound() const { return notFound_; }
    // The lines read, every one counted (unreadable, repeated and conflicting ones too).
    uint32_t lines() const { return lines_; }

    // The line for a relative path ('/' between folders), or null. Two paths whose keys
    // agree (about one pair in 10^12 among ten million) share the first one's line.
    Entry* find(std::string_view relativePath);

    std::vector<Entry>& entries() { return entries_; }

    static uint64_t keyOf(std::string_view relativePath);

private:
    std::vector<Entry> entries_;  // by key, then by line
    bool notFound_ = false;
    uint32_t lines_ = 0;
};

// Reads a file's lines again and hands the path of each line whose number is listed
// (ascending) to found: what a caller needs after the index, which keeps no paths.
bool pathsOfLines(const std::string& path, const std::vector<uint32_t>& lines,
                  const std::function<void(uint32_t line, const std::string& path)>& found);
