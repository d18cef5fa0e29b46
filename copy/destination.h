// The destination folders of a tree copy: entered one name after the other, made where
// missing, never through a link; an existing one cleared of what stopped copies left.
#pragma once

#include <string>

#include "platform/platform.h"

// An existing destination folder: temporaries that stopped copies left behind are
// removed. True when nothing but the run's own work files is in it (the archive folder
// that holds its unfinished mark): its files are then copied without asking for each
// whether it is there.
bool clearExistingDestination(plat::HeldFolder destination);

// The top destination of a tree copy, held: entered from enterFrom one name after the
// other, each made where it is missing, none through a link; enterFromHeld: enterFrom as
// the caller holds it (nullptr: held by its name). Without enterFrom, or for a destination
// that is not below it, held as named (made where missing). at: the folder the result is
// about (with Link: the link met on the way).
plat::HeldFolder enterTopDestination(const std::string& destination, const std::string& enterFrom,
                                     plat::HeldFolder enterFromHeld, plat::EnterResult& result,
                                     std::string& at);
