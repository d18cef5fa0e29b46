// The SHA-256 of a file's content, read back from the disk.
#pragma once

#include <string>
#include <vector>

#include "platform/hash.h"
#include "platform/platform.h"

// Reads an open file to its end into the digest; buffer is grown on first use and kept
// for the next file. False when a read or the digest failed.
bool digestOfOpenFile(plat::ReadHandle file, plat::Sha256& sha, std::vector<char>& buffer,
                      plat::Sha256Digest& digest);

// The same for a plain file by its path, opened never through a link.
bool digestOfFile(const std::string& path, plat::Sha256& sha, std::vector<char>& buffer,
                  plat::Sha256Digest& digest);
