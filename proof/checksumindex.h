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
    // The next line without its line feed; false at the end or on a failure.
    bool next(std::string& line);
    bool failed() const { return failed_; }

private:
    plat::ReadHandle file_ = nullptr;
    std::vector<char> buffer_;
    size_t at_ = 0, end_ = 0;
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

    // Reads every line of a checksum file. A line that cannot be read goes to unreadable
    // with its number and is left out. Of a path listed more than once, the first line
    // holds. False when the file could not be opened or read to its end.
    bool load(const std::string& path, const std::function<void(uint32_t line)>& unreadable);

    // The line for a relative path ('/' between folders), or null. Two paths whose keys
    // agree (about one pair in 10^12 among ten million) share the first one's line.
    Entry* find(std::string_view relativePath);

    std::vector<Entry>& entries() { return entries_; }

    static uint64_t keyOf(std::string_view relativePath);

private:
    std::vector<Entry> entries_;  // by key, then by line
};

// Reads a file's lines again and hands the path of each line whose number is listed
// (ascending) to found: what a caller needs after the index, which keeps no paths.
bool pathsOfLines(const std::string& path, const std::vector<uint32_t>& lines,
                  const std::function<void(uint32_t line, const std::string& path)>& found);
