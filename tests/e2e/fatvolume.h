// A small FAT file system on a loop device, for targets that lack what Linux file
// systems have: hard links, names that differ only in case.
#pragma once

#include <string>

#include "e2e/runner.h"
#include "support/tempdir.h"

// A small FAT file system for the target: vfat through the kernel where it can be
// mounted, else exFAT through FUSE on a loop device. Unmounted when the guard goes.
class SmallFatVolume {
public:
    SmallFatVolume(const std::string& image, const std::string& mountPoint)
        : mountPoint_(mountPoint) {
        makeDirs(mountPoint);
        const char* script = R"(img=$1; mnt=$2
truncate -s 32M "$img" || exit 1
if command -v mkfs.vfat >/dev/null && mkfs.vfat "$img" >/dev/null 2>&1 &&
   mount -o loop "$img" "$mnt" 2>/dev/null; then echo; exit 0; fi
command -v mkfs.exfat >/dev/null || { echo "vfat cannot be mounted, and no mkfs.exfat" >&2; exit 1; }
command -v mount.exfat-fuse >/dev/null || { echo "vfat cannot be mounted, and no exfat-fuse" >&2; exit 1; }
mkfs.exfat "$img" >/dev/null 2>&1 || { echo "mkfs.exfat failed" >&2; exit 1; }
loop=$(losetup -f --show "$img" 2>/dev/null) || { echo "vfat cannot be mounted, no loop device for exFAT" >&2; exit 1; }
if mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1; then echo "$loop"; exit 0; fi
losetup -d "$loop"; echo "neither vfat nor exFAT (FUSE) can be mounted here" >&2; exit 1)";
        e2e::ProcessRequest request;
        request.argv = {"sh", "-c", script, "sh", image, mountPoint};
        request.timeoutSeconds = 60;
        e2e::ProcessResult r = e2e::runProcess(request);
        mounted_ = r.exitCode == 0;
        if (!mounted_) reason_ = r.err.empty() ? "mounting failed" : r.err;
        loopDevice_ = r.out.substr(0, r.out.find('\n'));
    }
    ~SmallFatVolume() {
        if (!mounted_) return;
        e2e::ProcessRequest request;
        request.argv = {"sh", "-c",
                        "umount \"$1\" || { sleep 1; umount -l \"$1\"; }; "
                        "[ -z \"$2\" ] || losetup -d \"$2\"",
                        "sh", mountPoint_, loopDevice_};
        request.timeoutSeconds = 60;
        e2e::runProcess(request);
    }
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }

private:
    std::string mountPoint_;
    std::string loopDevice_;
    std::string reason_;
    bool mounted_ = false;
};
