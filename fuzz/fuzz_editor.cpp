// Any key stream, from the local keyboard and the caller's line, into the line editor of an
// open door: every line it returns fits the limit and holds only accepted characters.
//
// Input: a flags byte, then pairs of (control, key). The control byte's bit 0 sends the key
// down the line instead of the keyboard, its upper seven bits wait that many quarter seconds
// before the key arrives (so the idle and time watches get their turn).
//   flags bit 0: upper-case letters        bit 1: keep the call up when the keys run out
//   flags bit 2: local call                bit 3: echo '*' in place of each character
//   flags bits 4-5: the limit, 36, 0, 80 or 100
#include <cstdint>
#include <string>

#include "door/door_state.h"
#include "door/editor.h"
#include "door/startup.h"
#include "fuzz/common.h"
#include "platform/sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const bool upper = (flags & 0x01) != 0;
  const bool local_call = (flags & 0x04) != 0;
  static constexpr int16_t kLimits[] = {36, 0, 80, 100};
  const int16_t max_len = kLimits[(flags >> 4) & 0x03];
  const size_t fits = static_cast<size_t>(max_len < 80 ? max_len : 80);

  sim::Reset();
  int64_t at = 0;
  size_t keys = 0;
  for (size_t i = 1; i + 1 < size; i += 2) {
    at += static_cast<int64_t>(data[i] >> 1) * 250;
    std::string key(1, static_cast<char>(data[i + 1]));
    if (!(data[i] & 0x01)) {
      sim::LocalKeys(key, at);
    } else if (!local_call) {
      // A local call opens no line, so nothing can arrive on one.
      sim::LineBytes(key, at);
    }
    ++keys;
  }
  // Without a key to come the call ends: the carrier drops, or on a local call the board hangs
  // the node up.
  if (!(flags & 0x02)) local_call ? sim::Hangup(at + 1) : sim::DropCarrier(at + 1);

  try {
    DoorDefaults();
    DoorInit(1, local_call ? 0 : 38400, "A", "A", 3600, 1, 25);
    if (flags & 0x08) DoorState.EchoChar = '*';
    const std::string allowed = DoorState.AllowedChars.str();
    // Every line takes at least its Enter, so this bounds the loop.
    for (size_t n = 0; n <= keys; ++n) {
      std::string line = DoorReadLine(max_len, upper);
      fuzz::Check(line.size() <= fits, "a line never outgrows its limit");
      for (char c : line)
        fuzz::Check(allowed.find(c) != std::string::npos, "a line holds only accepted characters");
      if (!DoorState.Online) break;
    }
  } catch (const sim::Exited&) {
    // The call ended (carrier, idle limit, time used up): an expected end.
  } catch (const sim::ScriptRanOut&) {
    // The keys ran out.
  }
  return 0;
}
