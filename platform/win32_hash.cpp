#include <windows.h>
#include <bcrypt.h>

#include "platform/hash.h"

namespace plat {

namespace {
// The algorithm is opened once for the process: opening it is the expensive part, and a
// handle to it may be shared by the copy workers' digests.
BCRYPT_ALG_HANDLE sha256Algorithm() {
    static BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE a = nullptr;
        if (BCryptOpenAlgorithmProvider(&a, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) a = nullptr;
        return a;
    }();
    return algorithm;
}
}  // namespace

Sha256::Sha256() { start(); }

Sha256::~Sha256() {
    if (state_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
}

bool Sha256::start() {
    if (state_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
    state_ = nullptr;
    BCRYPT_ALG_HANDLE algorithm = sha256Algorithm();
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!algorithm || BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0)
        return false;
    state_ = hash;
    return true;
}

bool Sha256::update(const void* data, size_t size) {
    if (!state_) return false;
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    // BCrypt takes at most 4 GiB a call.
    while (size > 0) {
        ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_), bytes, piece, 0) < 0)
            return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

bool Sha256::finish(Sha256Digest& digest) {
    bool ok = state_ && BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_), digest.data(),
                                         static_cast<ULONG>(digest.size()), 0) >= 0;
    return start() && ok;
}

}  // namespace plat
