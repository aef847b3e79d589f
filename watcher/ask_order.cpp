#include "watcher/ask_order.h"

namespace watcher {

int NextPlace(const std::vector<PlaceTally>& places) {
  int best = -1;
  for (size_t i = 0; i < places.size(); ++i) {
    if (places[i].waiting == 0) continue;
    if (best < 0 || places[i].asking < places[static_cast<size_t>(best)].asking)
      best = static_cast<int>(i);
  }
  return best;
}

bool PassOver(const PlaceTally& place) {
  return !place.ours && place.waiting > 0 && place.answered == 0 && place.silent >= kSilentEnough;
}

}  // namespace watcher
