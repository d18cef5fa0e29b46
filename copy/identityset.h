// A set of file identities (device and file number) in little memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// File numbers that a file system hands out lie close together for files made together,
// so the set keeps them by runs of 65,536 numbers: a run holding a few as a sorted list of
// their low 16 bits (2 bytes each), a run holding many as a bitmap (8 KB, 1 bit each).
// A tree of a million files made in one go takes well under a megabyte.
class IdentitySet {
public:
    // True when the identity was not in the set before.
    bool insert(uint64_t device, uint64_t number);
    bool contains(uint64_t device, uint64_t number) const;
    void erase(uint64_t device, uint64_t number);
    size_t size() const { return size_; }

private:
    struct Key {
        uint64_t device;
        uint64_t high;  // the file number without its low 16 bits
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return static_cast<size_t>(k.high * 0x9E3779B97F4A7C15ull ^ (k.device + (k.high >> 29)));
        }
    };
    // A list up to kListMost entries; beyond, the bitmap.
    struct Run {
        std::vector<uint16_t> list;               // sorted
        std::unique_ptr<uint64_t[]> bits;         // 1024 words once the list grew too long
        size_t count = 0;
    };
    static constexpr size_t kListMost = 4096;

    std::unordered_map<Key, Run, KeyHash> runs_;
    size_t size_ = 0;
};
