// SHA-256 from the system (Windows: BCrypt) or from the crypto library the system ships
// (POSIX: libcrypto), so that the processor's SHA instructions are used where present
// and no hand-written digest can go wrong in an archive's proof.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

inline constexpr size_t kSha256Size = 32;
using Sha256Digest = std::array<uint8_t, kSha256Size>;

// One digest computed piece by piece, as a file's content passes through a copy.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the system could not set the digest up; update and finish then fail too.
    bool ready() const { return state_ != nullptr; }
    bool update(const void* data, size_t size);
    // Ends the digest; the object can then start a new one.
    bool finish(Sha256Digest& digest);

private:
    bool start();
    void* state_ = nullptr;
};

}  // namespace plat
