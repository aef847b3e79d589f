#include "door/editor.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "door/door_state.h"
#include "door/input.h"
#include "door/output.h"
#include "door/text.h"

using namespace doortext;

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEraseLine = 24;  // Ctrl-X
constexpr uint8_t kEraseWord = 25;  // Ctrl-Y
constexpr int kLineMax = 80;
constexpr int kTabWidth = 5;

bool IsEditKey(uint8_t key) {
  return key == kBackspace || key == kEnter || key == kEraseLine || key == kEraseWord;
}

bool Accepted(uint8_t key, const std::string& allowed) {
  return key == kTab || IsEditKey(key) || allowed.find(static_cast<char>(key)) != std::string::npos;
}

// An extended key of the local keyboard: Left and Delete erase, as they do on the caller's line;
// any other is no key (its scan code is never typed as a character).
uint8_t FromExtended(uint8_t scan) {
  return scan == kScanLeft || scan == kScanDelete ? kBackspace : 0;
}

// Waits for a key that the editor acts on; keys that are not are dropped without echo. A full
// line takes only the editing keys and Enter. The wait also ends when the call is gone.
uint8_t NextKey(bool full, bool upper, const std::string& allowed) {
  uint8_t key;
  for (;;) {
    key = DoorReadKey();
    if (DoorState.LastKeyExtended) key = FromExtended(key);
    if (full) {
      if (IsEditKey(key)) break;
    } else {
      if (upper && key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
      if (Accepted(key, allowed)) break;
    }
    if (!DoorState.Online) break;
  }
  return key;
}

void EraseLast(std::string& line) {
  line.pop_back();
  DoorBackspace(1);
}

}  // namespace

std::string DoorReadLine(int16_t max_len, bool upper) {
  // A line holds at most 80 characters: a larger limit is taken as 80, a negative one as 0.
  const std::size_t limit = static_cast<std::size_t>(std::clamp<int>(max_len, 0, kLineMax));
  // A preset text longer than the limit is cut to it, so the line never outgrows the limit.
  std::string line = DoorState.PresetInput.str().substr(0, limit);
  DoorState.PresetInput.clear();
  const std::string allowed = DoorState.AllowedChars.str();

  for (;;) {
    const uint8_t key = NextKey(line.size() >= limit, upper, allowed);
    switch (key) {
      case kEraseWord:
        while (!line.empty() && line.back() != ' ') EraseLast(line);
        if (!line.empty()) EraseLast(line);
        break;
      case kEraseLine:
        DoorBackspace(static_cast<int16_t>(line.size()));
        line.clear();
        break;
      case kTab: {
        const std::size_t n =
            std::min<std::size_t>(limit - std::min(limit, line.size()), kTabWidth);
        const std::string spaces(n, ' ');
        DoorWrite(spaces);
        line += spaces;
        break;
      }
      case kBackspace:
        if (!line.empty()) EraseLast(line);
        break;
      case kEnter:
        return line;
      case 0:
        break;  // no key was taken (the door is not open)
      default:
        // Only a key taken as the call ended can reach here on a full line; it is not stored.
        if (line.size() >= limit) break;
        DoorWrite(std::string(1, static_cast<char>(DoorState.EchoChar ? DoorState.EchoChar : key)));
        line.push_back(static_cast<char>(key));
        break;
    }
    if (!DoorState.Online) return line;
  }
}

void DoorBackspace(int16_t count) {
  if (count <= 0) return;
  DoorWrite(RepeatStr(count, "\b") + RepeatStr(count, " ") + RepeatStr(count, "\b"));
}
