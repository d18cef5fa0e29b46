/*
 * Groups identities into runs keyed by device and the file number without its low 16 bits; a run
 * starts as a sorted list of those low bits and becomes a 65,536-bit map once one more member
 * would pass kListMost. Each method finds the run, then tests the bitmap where there is one, else
 * searches the list. count tracks a run's members so an emptied run is dropped.
 */
#include "copy/identityset.h"

#include <algorithm>

bool IdentitySet::insert(uint64_t device, uint64_t number) {
    // operator[] makes the run where it is missing; such a run always gets its member below.
    Run& run = runs_[Key{device, number >> 16}];
    const uint16_t low = static_cast<uint16_t>(number);
    if (run.bits) {
        uint64_t& word = run.bits[low >> 6];
        const uint64_t bit = uint64_t{1} << (low & 63);
        if (word & bit) return false;
        word |= bit;
    } else {
        auto at = std::lower_bound(run.list.begin(), run.list.end(), low);
        if (at != run.list.end() && *at == low) return false;
        if (run.list.size() < kListMost) {
            run.list.insert(at, low);
        } else {
            // Each low value has one bit: 4660 lies in word 72, bit 52.
            run.bits.reset(new uint64_t[1024]());
            for (uint16_t known : run.list) run.bits[known >> 6] |= uint64_t{1} << (known & 63);
            run.bits[low >> 6] |= uint64_t{1} << (low & 63);
            // Swapping with an empty vector frees the list's storage, which clear would keep.
            std::vector<uint16_t>().swap(run.list);
        }
    }
    ++run.count;
    ++size_;
    return true;
}

bool IdentitySet::contains(uint64_t device, uint64_t number) const {
    // find rather than operator[], so asking adds no run.
    auto found = runs_.find(Key{device, number >> 16});
    if (found == runs_.end()) return false;
    const Run& run = found->second;
    const uint16_t low = static_cast<uint16_t>(number);
    if (run.bits) return (run.bits[low >> 6] >> (low & 63)) & 1;
    return std::binary_search(run.list.begin(), run.list.end(), low);
}

void IdentitySet::erase(uint64_t device, uint64_t number) {
    auto found = runs_.find(Key{device, number >> 16});
    if (found == runs_.end()) return;
    Run& run = found->second;
    const uint16_t low = static_cast<uint16_t>(number);
    if (run.bits) {
        uint64_t& word = run.bits[low >> 6];
        const uint64_t bit = uint64_t{1} << (low & 63);
        if (!(word & bit)) return;
        word &= ~bit;
    } else {
        auto at = std::lower_bound(run.list.begin(), run.list.end(), low);
        if (at == run.list.end() || *at != low) return;
        run.list.erase(at);
    }
    --size_;
    // A run that became a bitmap stays one until its last member goes.
    if (--run.count == 0) runs_.erase(found);
}
