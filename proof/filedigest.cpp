/*
 * Hashes a file's content with the caller's SHA-256 object and a reused read buffer, reading 1 MiB
 * pieces until a read returns nothing. digestOfFile opens a file by its path around the same loop
 * and closes it again.
 */
#include "proof/filedigest.h"

bool digestOfOpenFile(plat::ReadHandle file, plat::Sha256& sha, std::vector<char>& buffer,
                      plat::Sha256Digest& digest) {
    if (buffer.empty()) buffer.resize(1 << 20);
    bool ok = sha.ready();
    for (int64_t n; ok && (n = plat::readSome(file, buffer.data(), buffer.size())) != 0;)
        ok = n > 0 && sha.update(buffer.data(), static_cast<size_t>(n));
    plat::Sha256Digest computed{};
    // Finished also after a failure, so that the object starts the next digest afresh.
    ok = sha.finish(computed) && ok;
    // On any failure digest keeps its earlier value.
    if (ok) digest = computed;
    return ok;
}

bool digestOfFile(const std::string& path, plat::Sha256& sha, std::vector<char>& buffer,
                  plat::Sha256Digest& digest) {
    plat::FileId id;
    uint32_t names = 0;
    plat::ReadHandle file = plat::openForReading(path.c_str(), id, names);
    if (!file) return false;
    const bool ok = digestOfOpenFile(file, sha, buffer, digest);
    plat::closeReading(file);
    return ok;
}
