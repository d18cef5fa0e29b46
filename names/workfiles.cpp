/*
 * Tells whether a name is one the run writes for itself into a target: a slot's temporary file,
 * one of the fixed work files, or a folder under the making or removing prefix.
 */
#include "names/workfiles.h"

#include <cstring>

bool isTemporaryName(const std::string& name) {
    // "~vaultix~kopie~" digits ".tmp"; no slot's number starts with 0.
    static constexpr size_t kHead = 15, kTail = 4;
    const std::string pattern = kTemporaryName;
    // Head and tail leave room for no more than two digits, enough for every slot below
    // kTemporarySlots.
    if (name.size() < kHead + kTail || name.size() > kHead + kTail + 2) return false;
    if (name.compare(0, kHead, pattern, 0, kHead) != 0 ||
        name.compare(name.size() - kTail, kTail, pattern, kHead, kTail) != 0)
        return false;
    const std::string digits = name.substr(kHead, name.size() - kHead - kTail);
    // No digits: kTemporaryName itself, slot 0's name.
    if (digits.empty()) return true;
    if (digits[0] == '0') return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // "16" gives 16, a slot; "17" is refused.
    return std::stoi(digits) < kTemporarySlots;
}

bool isWorkFileName(const std::string& name) {
    return isTemporaryName(name) || name == kUnfinishedMarkerName || name == kLockFileName ||
           name == kChecksumFileName || name == kChecksumWorkName || name == kSourcesFileName;
}

bool isWorkFolderName(const std::string& name) {
    return name.compare(0, std::strlen(kMakingPrefix), kMakingPrefix) == 0 ||
           name.compare(0, std::strlen(kRemovingPrefix), kRemovingPrefix) == 0;
}
