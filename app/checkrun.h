// The check run: "/P <target or archive folder> [/E=|/F=] [/X]" reads archive folders
// back and compares every file with the folder's checksum file; it changes nothing.
#pragma once

// True when the command line asks for a check run rather than a backup.
bool isCheckCall(int argc, const char* const* argv);

// Exit code 0 when every file matched, 2 when anything is damaged or a line could not
// be taken, 1 when nothing could be checked.
int runCheck(int argc, const char* const* argv);
