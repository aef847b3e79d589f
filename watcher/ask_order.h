// In what order the node sockets are asked, and when the rest of a place is not asked: pure.
#pragma once

#include <cstddef>
#include <vector>

namespace watcher {

// Sockets asked at once.
constexpr int kAskAtOnce = 16;
// In a place of another user, once this many sockets were asked and none answered, the rest
// of that place is not asked: nothing there gives a reason to trust it.
constexpr int kSilentEnough = 4;

// What asking one place's sockets came to so far.
struct PlaceTally {
  size_t waiting = 0;  // sockets not asked yet
  int asking = 0;      // under way
  int answered = 0;    // answered or refused: a door is there
  int silent = 0;      // did not answer, or is no door's
  bool ours = false;   // the watcher's own place (or the one named): never passed over
};

// The place whose socket is asked next: of those with sockets waiting, the one with the
// fewest under way (the first of equal ones, the watcher's own coming first), so that a place
// full of sockets that never answer holds up no other. -1 when none waits.
int NextPlace(const std::vector<PlaceTally>& places);
// Whether the sockets still waiting in the place go unasked.
bool PassOver(const PlaceTally& place);

}  // namespace watcher
