// The main menu's key handler: D deletes a carried echo; E, e and Enter add
// or edit one through the sysop's editor.
#pragma once

#include <cstdint>

// Called by the pick list before it acts on a key. `key` may be replaced
// (a blank, 32, makes the list ignore it); `row` is the highlighted row.
void EchoKeyHandler(std::uint8_t& key, int row);

// Start-up step of the echo actions: the child runner's, then the
// settling of a bulk delete that a stopped run left half-done.
void InitEchoActions();
