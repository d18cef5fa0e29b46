/*
 * Computes SHA-256 through an OpenSSL EVP context held in state_. The constructor starts it,
 * update feeds bytes, and finish writes the digest and restarts, so one object can hash again; a
 * null state_ makes update and finish fail.
 */
#include <openssl/evp.h>

#include "platform/hash.h"

namespace plat {

namespace {
EVP_MD_CTX* context(void* state) { return static_cast<EVP_MD_CTX*>(state); }
}  // namespace

Sha256::Sha256() { start(); }

Sha256::~Sha256() { EVP_MD_CTX_free(context(state_)); }

bool Sha256::start() {
    if (!state_) state_ = EVP_MD_CTX_new();
    if (state_ && EVP_DigestInit_ex(context(state_), EVP_sha256(), nullptr) == 1) return true;
    EVP_MD_CTX_free(context(state_));
    state_ = nullptr;
    return false;
}

bool Sha256::update(const void* data, size_t size) {
    return state_ && EVP_DigestUpdate(context(state_), data, size) == 1;
}

bool Sha256::finish(Sha256Digest& digest) {
    unsigned int length = 0;
    bool ok = state_ && EVP_DigestFinal_ex(context(state_), digest.data(), &length) == 1 &&
              length == digest.size();
    // The restart runs even when finishing failed, and either failure gives false.
    return start() && ok;
}

}  // namespace plat
