// The temporary names under way: the new files that the listings are written into, while
// they have a name of their own in the listing's folder. Many jobs may fill and clear
// slots at once, from any thread; a signal that ends the process removes every name still
// noted (removeTemporaries), with no more than unlinkat(2).
#pragma once

#include <cstddef>

// How many temporaries can be under way at once. More jobs than this may run (the command
// line allows 1,024): a job that finds every slot taken waits for one (claimTemporary).
// That wait always ends, since a job holds at most one slot and never asks for a second
// while it holds it: the slot comes back when any listing under way ends.
constexpr std::size_t TEMPORARY_SLOTS = 256;
// Room for a temporary's name in its folder, the terminating zero included.
constexpr std::size_t TEMPORARY_NAME_ROOM = 256;

// Takes a free slot for one temporary, waiting while every slot is taken. The slot's
// number may be part of the name, which makes the name unique within the process.
int claimTemporary();
// As claimTemporary, but returns -1 at once when every slot is taken.
int tryClaimTemporary();
// Notes the name in the folder folderFd (which must stay open until the slot is cleared)
// before the file gets it, so that it is never left unnoted. A name longer than the room
// is not noted: false.
bool noteTemporary(int slot, int folderFd, const char* name);
// Gives the slot back: its name was renamed onto the listing or unlinked, or never made.
void clearTemporary(int slot);
// Async-signal-safe: unlinks every name still noted.
void removeTemporaries();

// The puts under way: a step that gives a temporary name its file (creating it, linking a
// nameless file to it) and then takes it away again (the rename onto the listing, or the
// removal after a fault). A signal taken on a thread of its own (see signals.h) closes the
// puts, waits for those under way, and only then removes the names still noted: a name
// removed before a put has made it would otherwise be made afterwards and stay.
// Enters a put; once the puts are closed, it never returns (the process is ending).
void enterPut();
void leavePut();
// No put starts from now on; then waits, at most `waitMs` milliseconds, for those under
// way to end. True when none was left under way.
bool closePuts(int waitMs);
