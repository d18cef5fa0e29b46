// The OS layer: everything above it is portable code. One implementation per OS
// (win32.cpp, posix.cpp); nothing else includes OS headers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace plat {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr bool kIsWindows = true;
#else
inline constexpr char kPathSeparator = '/';
inline constexpr bool kIsWindows = false;
#endif

// Windows-style attribute flags. On POSIX the low 16 bits carry these flags and the
// high 16 bits the permission bits (mode & 07777), marked by kAttrHasMode so that a
// mode of 0000 is kept as such and not taken for "none".
inline constexpr uint32_t kAttrReadOnly = 0x1;
inline constexpr uint32_t kAttrHidden = 0x2;
inline constexpr uint32_t kAttrSystem = 0x4;
inline constexpr uint32_t kAttrFolder = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrReparsePoint = 0x400;
inline constexpr uint32_t kAttrHasMode = 0x10000000u;
inline constexpr uint32_t kAttrInvalid = 0xFFFFFFFFu;
// What a copy can be given of an entry's attributes: the bits that describe the entry
// itself (folder, link) are no state to set.
inline constexpr uint32_t settableAttributes(uint32_t attributes) {
    return attributes & ~(kAttrFolder | kAttrReparsePoint);
}

// A size the system did not tell.
inline constexpr uint64_t kUnknownSize = UINT64_MAX;

// A time the system does not know (or that lies outside the signed 32-bit range).
inline constexpr int32_t kNoTime = -1;
inline constexpr int64_t kNoExactTime = INT64_MIN;

// An entry that a POSIX copy keeps as itself instead of reading it: a symbolic link
// (its text), a pipe, a socket or a device node. The Windows build never sets it: it
// copies what an entry leads to.
enum class Special : uint8_t { None, Link, Fifo, Socket, CharDevice, BlockDevice };

struct FindData {
    uint32_t attributes = 0;
    int32_t creationTime = kNoTime;  // seconds since 1970 UTC, or kNoTime
    int32_t lastAccessTime = kNoTime;
    int32_t lastWriteTime = kNoTime;
    uint32_t size = 0;        // low 32 bits of the size, as the find data delivers it
    uint64_t fullSize = 0;    // the whole size
    // The same three times at full precision (nanoseconds since 1970 UTC), so that a
    // copy can carry them exactly; kNoExactTime where unknown.
    int64_t creationNs = kNoExactTime;
    int64_t lastAccessNs = kNoExactTime;
    int64_t lastWriteNs = kNoExactTime;
    // The time of the last change to the file's content or description (POSIX ctime, at
    // full precision); kNoExactTime where the system does not tell it (Windows find data).
    int64_t changeNs = kNoExactTime;
    // UTF-8. A Windows name of up to 259 UTF-16 units takes up to 777 bytes; a POSIX
    // name up to 255.
    char name[1024] = {};
    // What POSIX tells beside it (zero on Windows): the kind of an entry kept as itself,
    // the identity and the number of names of a file (hard links), owner and group, and
    // the device number of a device node.
    Special special = Special::None;
    uint32_t linkCount = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    uint64_t deviceNumber = 0;
    // The room a file takes on its disk (POSIX); less than its size: it has holes.
    uint64_t allocatedSize = kUnknownSize;
};

struct FindState;
using FindHandle = FindState*;  // nullptr: no search open

// Wildcards (* and ?) in the last component list that folder with Windows matching
// rules ("*.*" matches every name); "." and ".." are delivered. Without wildcards the
// one entry is found. Returns nullptr when nothing matches.
// POSIX: a listed entry that is a link is described as itself (never a folder, with
// the reparse-point flag and Special::Link); a path named on its own is described by
// what it leads to (a source given as a link to a folder is that folder), with the
// reparse-point flag.
FindHandle findFirst(const char* pattern, FindData& out);
// What a listing is wanted for: a hint that spares describing entries the caller would
// pass over. Files: everything but folders (links, pipes and devices included);
// Folders: folders only ("." and ".." among them); Entries: everything but ".." (not
// described; "." still is: a listing whose entries cannot be described delivers none). A system that cannot
// tell an entry's kind from the listing delivers it anyway, so the caller still picks by
// the attributes.
enum class FindKind : uint8_t { All, Files, Folders, Entries };
#ifdef _WIN32
inline FindHandle findFirst(const char* pattern, FindData& out, FindKind) {
    return findFirst(pattern, out);
}
#else
FindHandle findFirst(const char* pattern, FindData& out, FindKind wanted);
#endif
bool findNext(FindHandle handle, FindData& out);
void findClose(FindHandle handle);
// What a listing met beyond what it delivered: whether it ended through a failure of the
// system (an I/O error part-way) rather than at the folder's end, and the entries it met
// but could not describe for any reason but having vanished (POSIX; Windows describes
// every entry in the listing itself). Valid until findClose.
struct FindTrouble {
    bool failed = false;
    std::vector<std::string> undescribed;
};
const FindTrouble& findTrouble(FindHandle handle);
// The one entry of exactly this path, never a pattern: '*' and '?' are taken as the
// characters they are (legal in POSIX names; no Windows name holds them). False when
// there is no such entry.
bool findExact(const char* path, FindData& out);

// Opens a file as a standard stream (fopen modes). POSIX: reading never waits for a
// pipe's writer (a pipe without one reads as empty) and refuses devices, whose content
// has no end (/dev/zero) or is no file of anybody's.
FILE* openFile(const char* path, const char* mode);

uint32_t getAttributes(const char* path);  // kAttrInvalid on failure
// 0 means "none": the entry can then be overwritten or removed.
bool setAttributes(const char* path, uint32_t attributes);

// Sets the three times of a file (nanoseconds since 1970 UTC); kNoExactTime leaves
// that time as it is. POSIX cannot set a creation time and leaves it.
bool setFileTimes(const char* path, int64_t creationNs, int64_t lastAccessNs,
                  int64_t lastWriteNs);

bool makeFolder(const char* path);
bool removeFolder(const char* path);    // an empty folder, or a link to a folder
// A file or a link to a file; never what it leads to. A read-only file goes too, and the
// file's attributes stay as they are for its other names (hard links).
bool removeFileEntry(const char* path);
// True for a file entry that is in fact a link to a file elsewhere although it lists as
// a plain file (Windows file systems emulated on another OS do this).
bool leadsElsewhere(const char* path);

// Writes the current drive and folder into out (size bytes with terminator); false and
// an empty text when it does not fit.
bool currentFolder(char* out, size_t size);
int changeFolder(const char* path);  // 0 on success, -1 on failure
bool selectDrive(int driveNumber);   // 1 = A:; POSIX has no drives and answers false

inline constexpr int kDriveUnknown = 0;
inline constexpr int kDriveNoRootDir = 1;
inline constexpr int kDriveRemovable = 2;
inline constexpr int kDriveFixed = 3;
inline constexpr int kDriveRemote = 4;
// root as "C:" or "C:\"; on POSIX "/" is a fixed disk's root.
int driveType(const char* root);

// Identity of a file system object (following links), to recognise the same folder
// reached by two paths.
struct FileId {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};
bool fileIdentity(const char* path, FileId& out);
// The identity a listing delivered with a folder entry that is no link (POSIX: the same
// as fileIdentity of its path), sparing a lookup; false where a listing tells none
// (Windows).
bool listedIdentity(const FindData& found, FileId& out);

// Network connections, behind a seam that tests replace.
inline constexpr unsigned long kNoError = 0;
inline constexpr unsigned long kErrorConnectionUnavail = 1201;
inline constexpr unsigned long kErrorNotConnected = 2250;
inline constexpr unsigned long kConnectUpdateProfile = 0x1;
struct NetworkApi {
    // WNetGetConnectionA: remote receives the remote name (also the remembered one on
    // kErrorConnectionUnavail); length is the room in remote.
    unsigned long (*getConnection)(const char* localName, char* remote, unsigned long* length);
    // WNetAddConnection2A for a disk resource, no password and user name.
    unsigned long (*addConnection)(const char* localName, const char* remoteName,
                                   unsigned long flags);
};
const NetworkApi& network();
// Replaces the network services (tests); nullptr restores the real ones.
void setNetworkApi(const NetworkApi* api);

// Local breakdown of a calendar time, as struct tm gives it.
struct LocalTime {
    int year;    // years since 1900
    int month;   // 0-11
    int day;     // 1-31
    int hour, minute, second;
    int weekday;  // 0 = Sunday
};
int64_t currentCalendarTime();  // seconds since 1970 UTC
bool localBreakdown(int64_t calendarTime, LocalTime& out);

// One key without echo. At end of input (POSIX) returns at once with -1.
int readKey();
// True when a person can press a key: standard input is a console (Windows) or a
// terminal (POSIX), not a file, a pipe or nothing at all.
bool inputIsConsole();

// A file the copy reads or writes, or one of the run's own: the system's handle itself
// (POSIX: a descriptor; Windows: a HANDLE), with no buffer of its own. A C stream over it
// would cost a call and a process-wide lock for every file opened. Closed when it goes out
// of scope; close() tells whether the system reported a failure.
class File {
public:
    File() = default;
    explicit File(intptr_t native) : native_(native) {}
    File(File&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            close();
            native_ = std::exchange(other.native_, kNone);
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    explicit operator bool() const { return native_ != kNone; }
    intptr_t native() const { return native_; }
    // True where nothing was open.
    bool close();

private:
    // Also Windows' INVALID_HANDLE_VALUE.
    static constexpr intptr_t kNone = -1;
    intptr_t native_ = kNone;
};
// Up to size bytes from where the file stands: bytes read, 0 at its end, -1 on a failure.
int64_t readFile(const File& file, void* buffer, size_t size);
// All size bytes at where the file stands; false on a failure.
bool writeFile(const File& file, const void* buffer, size_t size);

// Copies the rest of an open source file into an open target file by the system's
// own means, from where each stands. Copied: all of the source to its end, whatever
// size it had when listed. Failed: a read or write failed; the target holds a part.
// NotSupported: the system cannot do it for these two files; both stand behind what was
// copied so far, and the caller goes on with its own block loop.
enum class ContentCopy { Copied, Failed, NotSupported };
ContentCopy copyFileContent(const File& from, const File& to);
// Reads up to size bytes of an open file from offset, leaving its position as it stands:
// a content the system copied is read once more for its digest. Bytes read, 0 at the
// end, -1 on a failure. Windows copies through the block loop only, which digests as it
// goes: there it always fails.
int64_t readOpenFileAt(const File& file, uint64_t offset, void* buffer, size_t size);

// The same through an open file, without a second lookup of the path: the entry's
// description (name: its file name, for the hidden flag; a link is described by what it
// leads to), its times as setFileTimes sets them, and its attributes as setAttributes
// sets them. false: not done (also where the system offers no such way); the caller
// then works by the path.
// kDescribesOpenFiles: describeOpenFile works here. Where it does not, the entry is
// described before it is opened: an open on Windows moves the access time the find data
// then shows.
bool describeOpenFile(const File& file, const char* name, FindData& out);
inline constexpr bool kDescribesOpenFiles = !kIsWindows;
bool setOpenFileTimes(const File& file, int64_t creationNs, int64_t lastAccessNs,
                      int64_t lastWriteNs);
bool setOpenFileAttributes(const File& file, uint32_t attributes);
// What shows a change of an open file while it is read: its size, its last-write time
// and (POSIX) its change time, which also moves when a write restores the old last-write
// time. kNoExactTime where a time is not told.
// The file's identity (POSIX; 0 where not told) shows another file put in its place.
struct ContentState {
    uint64_t size = 0;
    int64_t lastWriteNs = kNoExactTime;
    int64_t changeNs = kNoExactTime;
    uint64_t device = 0;
    uint64_t inode = 0;
};
bool contentStateOf(const File& file, ContentState& out);
// Both at once, where the system takes them in one call (Windows); false elsewhere, and
// the caller sets them one after the other.
#ifdef _WIN32
bool setOpenFileTimesAndAttributes(const File& file, int64_t creationNs, int64_t lastAccessNs,
                                   int64_t lastWriteNs, uint32_t attributes);
#else
inline bool setOpenFileTimesAndAttributes(const File&, int64_t, int64_t, int64_t, uint32_t) {
    return false;
}
#endif

// ---- What a POSIX copy keeps beside content and times ----
// Each returns false when something that the run could have kept was not kept; a run
// without root's powers keeps no foreign owner and no security.* or trusted.* attribute
// it may not set, and that is no failure. The Windows build keeps its own semantics:
// these do nothing there (copyEntryItself and linkFile are never asked to).

// Between two open files, before the target gets its times and attributes: owner and
// group, then extended attributes and ACLs (in that order, as a change of owner drops
// file capabilities). `attributes` is the value the target will get: the set-user-ID
// and set-group-ID bits go where the owner or group could not be kept.
bool copyOpenFileExtras(const File& from, const File& to, const FindData& source,
                        uint32_t& attributes);

struct HeldFolderState;

// ---- A copied file's two open files, each looked at no more than once ----
// What the system gave a file createFile made, without being asked: the mode, owner and
// group a new file gets in that folder, and whether it may already hold extended
// attributes (an ACL inherited from the folder, a security label). Whatever is not known
// is asked of the file or simply set.
struct NewFile {
    bool modeKnown = false;
    uint32_t mode = 0;  // mode & 07777
    bool ownerKnown = false;
    uint32_t owner = 0;
    bool groupKnown = false;
    uint32_t group = 0;
    bool mayHoldExtras = true;
    // The file has no name yet (Linux, O_TMPFILE): nameOpenFileIn gives it one once it is
    // whole; until then nobody can open it, and a run killed leaves nothing of it behind.
    bool nameless = false;
};
#ifdef _WIN32
// The open file tells Windows nothing: the caller describes the entry by its path.
inline File openDescribed(const char*, const char*, FindData&, bool = false) { return File(); }
// Nor is a listing's description taken for the open file's state.
inline File openListed(const char*) { return File(); }
inline File openDescribedIn(HeldFolderState*, const char*, FindData&, bool = false) { return File(); }
inline File openListedIn(HeldFolderState*, const char*) { return File(); }
// Opens a file for reading, as the caller has described it. Others may read and write it
// meanwhile, as they may while any program reads a file. listedAsFile: the entry was listed
// as a plain file and is read as nothing else: a link, folder or device now in its place
// is refused, never followed.
File openToRead(const char* path, bool listedAsFile = false);
// Made new (CREATE_NEW), never through a link; a leftover entry of that name (a file or a
// link to a file) is deleted first. No other process opens it while it is written.
File createFile(const char* path, NewFile& made);
inline ContentCopy copyFileContent(const File& from, const File& to, const FindData&) {
    return copyFileContent(from, to);
}
inline bool copyOpenFileExtras(const File& from, const File& to, const FindData& source,
                               uint32_t& attributes, const NewFile&) {
    return copyOpenFileExtras(from, to, source, attributes);
}
inline bool setOpenFileAttributes(const File& file, uint32_t attributes, const NewFile&) {
    return setOpenFileAttributes(file, attributes);
}
#else
// Opens a file for reading as openFile does and describes it as describeOpenFile does,
// by one look at the open file. No file when it cannot be opened or described.
// listedAsFile: the entry was listed as a plain file, and is taken as nothing else: a link,
// pipe, device or folder now in its place is refused, never followed or read.
File openDescribed(const char* path, const char* name, FindData& out, bool listedAsFile = false);
// Opens a file for reading without a look at it: for a file its folder's listing has
// just described, whose state the caller compares with the open file's once the content
// is read (a file put in its place meanwhile shows as another identity).
File openListed(const char* path);
// The same two for a name within a held folder (a source folder the walk holds).
File openDescribedIn(HeldFolderState* folder, const char* name, FindData& out,
                     bool listedAsFile = false);
File openListedIn(HeldFolderState* folder, const char* name);
// Never asked: an open file describes itself here (openDescribed).
inline File openToRead(const char*, bool = false) { return File(); }
// Creates a new, empty file for writing, readable by the run's user alone. An entry
// of that name (a leftover file or link, never a folder) is removed first: nothing of it
// (content, mode, owner, extended attributes, other names) passes to the new file, and a
// link is never written through.
File createFile(const char* path, NewFile& made);
// copyFileContent for a source that `source` describes as it was opened (openDescribed):
// its size and holes are not asked again.
ContentCopy copyFileContent(const File& from, const File& to, const FindData& source);
// copyOpenFileExtras and setOpenFileAttributes for a target that createFile made: what it
// got already is not set again.
bool copyOpenFileExtras(const File& from, const File& to, const FindData& source,
                        uint32_t& attributes, const NewFile& target);
bool setOpenFileAttributes(const File& file, uint32_t attributes, const NewFile& target);
#endif
// Creates the target as the listed source entry itself (found.special): a link with its
// text unchanged, a pipe, socket or device node; with its owner, extended attributes,
// mode and times. An existing target entry (not a folder) is replaced.
bool copyEntryItself(const char* source, const char* target, const FindData& found);
// Makes target another name of existing (a hard link), replacing an existing target.
bool linkFile(const char* existing, const char* target);
// Once a folder's copy is complete: the source folder's attributes, and on POSIX its
// owner, extended attributes and ACLs, and its times.
bool finishFolderCopy(const char* source, const char* target, uint32_t attributes);

// ---- Stable storage: nothing is declared whole before it is on the disk ----
// Readies what flushWritten needs for files the run writes below folder: Windows flushes
// the volume as a whole where the run has the right and the volume takes a flush (tried
// here), else each file as it is completed (flushCompletedFile). POSIX needs nothing here.
void prepareFlush(const char* folder);
// A written file before it is closed: flushed to the disk where flushWritten cannot take
// the volume as a whole (Windows without the right, or a volume that refuses its flush);
// true when nothing failed.
bool flushCompletedFile(const File& file);
// The data and the names written below folder are on stable storage: POSIX syncfs of the
// folder's file system, Windows the volume (or the folder itself, its files having been
// flushed one by one). false when the system reports a failure.
bool flushWritten(const char* folder);
// While a copy into folder runs, what it has written already goes to the disk, so that
// the flush before the declaration as whole finds little left to wait for (POSIX: the
// file system is flushed again and again on a thread of its own, through a descriptor of
// its own, so that a failure of the write-back still reaches flushWritten). Nothing on
// Windows, whose flush takes the volume or each file as it is completed.
void startFlushingAhead(const char* folder);
void stopFlushingAhead();

// Start-up of the runtime for the process (console mode, error dialogs off, ...).
bool startUp();

// A failure that kills a thread (an exception nobody catches, a bad memory access, a
// stack overflow) ends the whole process at once with exit code 2, after one line on
// standard error: no thread is left waiting for it, and the system releases the lock.
// Called once, first thing in the process.
void endProcessOnCrash();
// For each thread the program starts, first thing on it: the room that the crash
// handling needs on this thread when its own stack has run out (POSIX: an alternate
// signal stack; Windows: nothing).
void prepareThread();

// ---- Text: UTF-8 inside the program ----
// The command line as one text in UTF-8, as Windows keeps it for the program (from the
// wide command line, so that no character is lost to the code page); false where the
// system hands the arguments over one by one (POSIX).
bool commandLineText(std::string& out);
// A path typed by a person (command line, list file) as the system takes such a path:
// Windows makes it full against the current folder, resolves "." and "..", and drops the
// trailing dots and blanks of every name, which the "\\?\" form of every later call would
// keep as part of the name ("E:\Sicherung. " names E:\Sicherung); "X:" alone is that
// drive's root, as "X:\" is. A path already in "\\?\" or "\\.\" form stays as it is. POSIX
// passes the bytes through: the system resolves them.
std::string typedPath(const std::string& path);
// Writes UTF-8 text to standard output and flushes it: a console gets it as characters,
// a file or pipe as UTF-8 bytes.
void writeConsole(const char* text, size_t length);
// One line of a text file as UTF-8: valid UTF-8 as it is; otherwise (Windows) read in
// the system's ANSI code page. POSIX passes the bytes through.
std::string decodeTextLine(const std::string& bytes);
// The name as a folder that ignores case tells it apart from others (a Windows folder, on
// POSIX a FAT or exFAT disk or a share of a Windows server): upper-cased character by
// character, as such a file system's table does (POSIX: what the C.UTF-8 locale knows).
std::string nameKey(const std::string& name);

// Why the last call of this thread that failed did so, as far as a report tells it
// apart: another process holds the file (Windows sharing or lock violation, POSIX a busy
// file), access is denied, the device could not read or write, the disk is full; Replaced
// (never told by the system): another entry took the place of the one listed.
enum class Failure : uint8_t { Other, InUse, AccessDenied, DeviceError, NoSpace, Replaced };
Failure lastFailure();

// ---- Hard links: one file under several names, in several archive folders ----

enum class LinkResult {
    Linked,
    // The file cannot get another name here: a file system without hard links, another
    // volume, the file's limit of names reached. The caller copies it instead.
    NotHere,
    // Anything else (an entry of that name exists, no access, the file is gone).
    Failed,
};
// Gives the file existingPath the further name newPath; never replaces an entry, and a
// link at existingPath gets the name itself, never what it leads to.
LinkResult makeHardLink(const char* existingPath, const char* newPath);

// What all names of a file share, so what a second name in an archive carries: the size
// and last-write time, and the attributes as a copy would set them (Windows) or the mode
// with owner and group (POSIX).
struct LinkFacts {
    uint64_t size = 0;
    int64_t lastWriteNs = kNoExactTime;
    uint32_t attributes = 0;  // the settable attributes (Windows); mode & 07777 (POSIX)
    uint32_t owner = 0;       // POSIX user and group; 0 on Windows
    uint32_t group = 0;
    // Which file it is (POSIX device and inode; 0 on Windows, where sameFile asks the
    // system). Not one of the facts: two files compare equal by what they carry.
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const LinkFacts& o) const {
        return size == o.size && lastWriteNs == o.lastWriteNs && attributes == o.attributes &&
               owner == o.owner && group == o.group;
    }
};
// True when the two described entries are one file (two names of it): a further name of
// it is no backup of it. The paths are asked only where the facts do not tell (Windows).
bool sameFile(const char* pathA, const LinkFacts& a, const char* pathB, const LinkFacts& b);
// The same for two entries as listings or findExact described them.
bool sameFile(const char* pathA, const FindData& a, const char* pathB, const FindData& b);
// false for anything but a plain file (a folder, a link, a device) and when it cannot
// be described.
bool describeForLink(const char* path, LinkFacts& out);
// The same from a listing's find data, sparing a second lookup; false for a folder, a
// link and anything a copy keeps as itself (a pipe, a device).
bool linkFactsOf(const FindData& found, LinkFacts& out);

// A folder held for naming entries in it while a folder of files is linked: POSIX keeps
// it open, so that each entry is reached without a lookup of the whole path; Windows
// keeps its path. Usable from any thread.
struct HeldFolderState;
using HeldFolder = HeldFolderState*;  // nullptr: none
// nullptr when there is no such folder or it cannot be held.
HeldFolder holdFolder(const char* path);
// A subfolder named within a held folder, never a link to one; nullptr also for a
// nullptr parent.
HeldFolder holdFolderIn(HeldFolder parent, const char* name);
// A second hold of the folder a hold has (never looked up again by a name), released on
// its own; nullptr for nullptr.
HeldFolder holdAgain(HeldFolder folder);
void releaseFolder(HeldFolder folder);
// describeForLink and makeHardLink for entries named within held folders.
bool describeForLinkIn(HeldFolder folder, const char* name, LinkFacts& out);
LinkResult makeHardLinkIn(HeldFolder from, const char* name, HeldFolder to, const char* newName);
// True when the counterpart (named within its held folder) carries the extended
// attributes and ACLs a copy of the source would give it: a permission revoked by an ACL
// entry leaves mode, size and time as they were, and a further name of the old file
// would keep it granted in the newest archive. false also when either cannot be read.
// Windows copies carry neither, so there it is always true.
bool sameKeptExtrasIn(const char* sourcePath, HeldFolder counterpartFolder, const char* name);

}  // namespace plat

// ---- Tree removal: a folder's entries by name and kind, deleted relative to it ----
// A removal needs no sizes or times: listing by name and kind and deleting by name
// within an open folder spares a lookup of the whole path per file.
namespace plat {

enum class EntryKind : uint8_t {
    File,
    Folder,
    FileLink,    // a link to a file, or one that points nowhere
    FolderLink,  // a symbolic link or junction to a folder
};

struct OpenFolderState;
using OpenFolder = OpenFolderState*;  // nullptr: none

// nullptr when the folder cannot be opened for listing. POSIX: a folder that its owner
// has closed (no read, write or search permission for the owner) is opened up for the
// removal first; a folder's permissions belong to it alone.
OpenFolder openFolder(const char* path);
// A subfolder named within an open folder, never through a link; nullptr when it cannot
// be opened (or is a link).
OpenFolder openFolderIn(OpenFolder parent, const char* name);
// The next entry other than "." and ".."; nullptr at the end. The name is valid until
// the next call on the folder. Entries deleted meanwhile through removeFileIn do not
// disturb the listing of the others.
const char* readFolder(OpenFolder folder, EntryKind& kind);
// Deletes a file or a link (never a folder, never what a link leads to) named within the
// folder; a read-only file goes too, and its attributes stay as they are for its other
// names (hard links).
bool removeFileIn(OpenFolder folder, const char* name);
// Removes an empty subfolder, or a link to a folder, named within the folder.
bool removeFolderIn(OpenFolder folder, const char* name);
void closeFolder(OpenFolder folder);

}  // namespace plat

namespace plat {

// ---- A copy's destination folders: entered, never followed ----
// Each destination folder of a tree copy is reached from the one above it (POSIX: held
// open, and everything in it named relative to it; Windows: its path, never a reparse
// point), so that a link someone laid in the target never leads the copy elsewhere.
// The folders are HeldFolders: releaseFolder releases them.

// The top folder a copy is entered from, as a person named it: followed as the system
// follows a typed path. nullptr when it is no folder or cannot be opened.
HeldFolder holdDestination(const char* path);
enum class EnterResult {
    Entered,  // an existing folder
    Made,     // made now (make)
    Missing,  // no such entry (and not made)
    Link,     // a link or junction, or no folder: never entered
    Failed,   // there, but cannot be entered or made
};
// An existing subfolder, or (make) one made now where the name is free. An existing one
// that its owner has closed to itself is opened up for its owner, as an existing
// destination always was.
HeldFolder enterFolder(HeldFolder parent, const char* name, bool make, EnterResult& result);
// The folder's own entries by name, for listing (the tree removal's reading).
OpenFolder listHeldFolder(HeldFolder folder);
// findExact for a name in a held folder; a link is described as itself.
bool findExactIn(HeldFolder folder, const char* name, FindData& out);
// createFile, replaceFile, removeFileEntry and setFileTimes for names in a held folder;
// setFileTimesIn never sets a link's target's times.
// mayBeNameless: the file may be made without a name (made.nameless), where the file
// system allows it; name is then what a named file would have been called, and the caller
// names it with nameOpenFileIn before it closes it. attributes: what the file is to get
// once whole; a file without a name, which nobody else can open, is made with that mode
// where it holds no set-ID or sticky bit (made.mode tells what it got).
File createFileIn(HeldFolder folder, const char* name, NewFile& made, bool mayBeNameless = false,
                  uint32_t attributes = kAttrInvalid);
// Gives a file that createFileIn made without a name the name given, in a held folder,
// never replacing an entry (false, errno EEXIST, where the name is taken).
bool nameOpenFileIn(const File& file, HeldFolder folder, const char* name);
bool replaceFileIn(HeldFolder folder, const char* from, const char* to);
bool removeFileEntryIn(HeldFolder folder, const char* name);
bool setFileTimesIn(HeldFolder folder, const char* name, int64_t creationNs,
                    int64_t lastAccessNs, int64_t lastWriteNs);
// copyEntryItself and linkFile with the target named in a held folder; linkFileIn takes
// the existing file in a held folder too.
// made: where given, set to whether the entry was made at all (true also where its owner,
// extended attributes, mode or times could not be given to it).
bool copyEntryItselfIn(const char* source, HeldFolder folder, const char* name,
                       const FindData& found, bool* made = nullptr);
bool linkFileIn(HeldFolder from, const char* fromName, HeldFolder folder, const char* name);
// makeHardLink with the new name in a held folder.
LinkResult makeHardLinkTo(const char* existingPath, HeldFolder folder, const char* newName);
// finishFolderCopy for the held folder itself.
bool finishFolderCopyIn(const char* source, HeldFolder target, uint32_t attributes);

// ---- The source, walked as carefully as the destination ----
// Each source folder is held while the walk is in it or below it (POSIX: open; Windows: a
// handle that keeps it from being renamed or removed meanwhile) and entered from the one
// above it, never through a link laid in its place after its parent was listed; its
// entries are reached through it, never by a lookup of the whole path again.

// The source folder as given: a link given as the source is the folder it leads to.
// nullptr when it cannot be opened as a folder.
HeldFolder holdSourceFolder(const char* path);
enum class SourceEnter {
    Entered,
    Gone,      // no longer there: nothing of it is lost
    Replaced,  // a link or another entry took its place since its parent was listed
    Refused,   // there, but the system refuses it (why tells the reason)
};
// A subfolder that the held parent's listing described as `listed`, checked to be that
// folder (kind and, where the listing tells it, identity). nullptr unless Entered.
HeldFolder enterSourceFolder(HeldFolder parent, const char* name, const FindData& listed,
                             SourceEnter& result, Failure& why);
// Lists a held folder as findFirst lists "folder\*.*".
FindHandle findFirstIn(HeldFolder folder, FindData& out, FindKind wanted);
// A path that reaches the entry `name` of the held folder through the folder held (POSIX:
// its descriptor), never by a lookup of the folder's own path; "" names the folder itself.
// For the calls that take a path.
std::string pathThrough(HeldFolder folder, const char* name);

}  // namespace plat

// ---- A run's safety: files that appear complete or not at all, one run per target ----
namespace plat {

// The run has the system's powers over other accounts' files (root; an Administrator).
bool runIsPrivileged();
// Someone other than the run's user and the system's own accounts may create, rename or
// remove entries in the folder. False where it cannot be told (Windows: not asked).
bool othersMayWriteIn(const char* folder);

// Opens a file for appending (created when missing) without following a link that
// another user could have made. POSIX: a link on the way (the file's own name included)
// is followed only when the folder holding it can be written by nobody but the run's
// user and root, or when the link is the run user's own or root's; a file with further
// names only where nobody else could have made them; a pipe only while it has a reader.
// Windows: a link or junction at the file's own name is never followed. refused: the
// name was refused for what it is (not merely missing or without permission).
FILE* openForAppend(const char* path, bool& refused);

// Gives a complete file its final name in the same folder, replacing a file of that
// name (never a folder) in one step: the name shows the old file or the new one, never
// a part. false: nothing changed.
bool replaceFile(const char* from, const char* to);

struct FileLockState;
using FileLock = FileLockState*;  // nullptr: no lock held

enum class LockResult { Taken, HeldElsewhere, Failed };
// Opens the file (created when missing) and takes an exclusive lock on it without
// waiting. The system releases the lock when the process ends, however it ends.
LockResult lockFile(const char* path, FileLock& out);
void unlockFile(FileLock lock);

// ---- Folders that carry an archive name only when whole ----
enum class MakeResult { Made, Taken, Failed };
// Makes a new folder, never takes an existing entry of that name (nor one a link leads
// to); POSIX: private to the run's user (0700) until giveUsualFolderMode.
MakeResult makeNewFolder(const char* path);
// The mode a folder made by the run's user would usually have (POSIX: 0777 less the
// umask), given to the held folder itself; Windows keeps what the folder inherited.
bool giveUsualFolderMode(HeldFolder folder);
// Creates a new file holding `content`, never an existing entry of that name and never
// through a link (readable by the run's user alone on POSIX).
MakeResult createNewFile(const char* path, const char* content, size_t length);
// Renames an entry within its folder, never replacing an entry of the new name.
MakeResult renameNew(const char* from, const char* to);

// ---- The run's own folders (kept copies, their work names, marks), held ----
// A kept copy's folder is made, marked, renamed and removed relative to the folder that
// holds it, so that a link laid there by another account never leads the run elsewhere.
// The held folder's own facts, attributes and times, never through a link.
bool describeHeld(HeldFolder folder, FindData& out);
bool setHeldAttributes(HeldFolder folder, uint32_t attributes);
bool setHeldTimes(HeldFolder folder, int64_t creationNs, int64_t lastAccessNs,
                  int64_t lastWriteNs);
// makeNewFolder, createNewFile and renameNew (both names in the one folder) for names in
// a held folder; flushWritten for the file system that holds it.
MakeResult makeNewFolderIn(HeldFolder parent, const char* name);
MakeResult createNewFileIn(HeldFolder folder, const char* name, const char* content,
                           size_t length);
MakeResult renameNewIn(HeldFolder folder, const char* from, const char* to);
bool flushWrittenIn(HeldFolder folder);

// A test's way to stop a run at a chosen point as a crash would: when the environment
// variable VAULTIX_TEST_HALT names the point, the process ends at once, leaving
// everything as it stands.
void haltPoint(const char* point);

}  // namespace plat

// ---- Reading an archive's files back, for the check of their checksums ----
namespace plat {

struct ReadState;
using ReadHandle = ReadState*;  // nullptr: nothing open

// Opens a plain file for reading only, never through a link (a link or anything else
// that is no plain file gives nullptr), and tells its identity and number of names, so
// that the names of one file are read once. notFound (where given) tells, on a failure,
// that the name does not exist (nor the folder that would hold it): anything else, a
// folder, a link, no access, a read error, is a file that is there but cannot be read.
ReadHandle openForReading(const char* path, FileId& id, uint32_t& names,
                          bool* notFound = nullptr);
// Bytes read into buffer; 0 at the end of the file, -1 on a failure.
int64_t readSome(ReadHandle file, void* buffer, size_t size);
void closeReading(ReadHandle file);

}  // namespace plat
