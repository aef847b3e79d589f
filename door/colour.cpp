// Colour changes: the caller's terminal gets an ANSI or AVATAR attribute sequence on the line,
// the local console the same PC attribute.
#include "door/colour.h"

#include <string>

#include "door/door_state.h"
#include "door/output.h"
#include "platform/console.h"

namespace {

constexpr char kEsc = 27;
constexpr char kAvatarLead = 22;  // ^V
constexpr uint8_t kBlinkBit = 128;

// Foreground codes by PC colour number. The dark colours reset first, the bright ones are bold;
// light grey is the reset alone.
constexpr const char* kForeground[16] = {
    "0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;",
    "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;",
};

// Background codes by PC colour number (PC blue-green-red order to ANSI red-green-blue).
constexpr const char* kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

// Only values above 128 blink: 128 itself is black on the (codeless) background 8.
bool Blinks(uint8_t attr) {
  return attr > kBlinkBit;
}

void SetAnsi(uint8_t attr) {
  std::string seq{kEsc, '['};
  if (DoorState.BlinkOn) seq += "0;";
  DoorState.BlinkOn = Blinks(attr);
  if (DoorState.BlinkOn) attr -= kBlinkBit;
  const uint8_t fg = attr % 16;
  const uint8_t bg = attr / 16;
  if (fg != DoorState.SentForeground) seq += kForeground[fg];
  if (bg < 8) seq += kBackground[bg];
  if (DoorState.BlinkOn) seq += ";5";
  seq += 'm';
  RemoteWriteLn(seq, 0);
  const uint8_t blink = DoorState.BlinkOn ? kBlinkBit : 0;
  DoorState.SentForeground = static_cast<uint8_t>(fg + blink);
  plat::ConSetTextAttr(static_cast<uint8_t>(attr + blink));
}

void SetAvatar(uint8_t attr) {
  DoorState.BlinkOn = Blinks(attr);
  if (DoorState.BlinkOn) attr -= kBlinkBit;
  RemoteWriteLn(std::string{kAvatarLead, 1, static_cast<char>(attr)}, 0);
  if (DoorState.BlinkOn) RemoteWriteLn(std::string{kAvatarLead, 2}, 0);
  const uint8_t blink = DoorState.BlinkOn ? kBlinkBit : 0;
  DoorState.SentForeground = static_cast<uint8_t>(attr % 16 + blink);
  plat::ConSetTextAttr(static_cast<uint8_t>(attr + blink));
}

}  // namespace

void DoorSetColour(uint8_t attr) {
  DoorSync();
  if (DoorState.DoorError != kDoorOk) return;
  switch (DoorState.GraphicsMode) {
    case kGraphicsAscii:
      if (!DoorState.KeepLocalAttr) plat::ConSetTextAttr(attr);
      DoorState.DoorError = kDoorPlainColour;
      return;
    case kGraphicsAnsi:
      SetAnsi(attr);
      return;
    case kGraphicsAvatar:
      SetAvatar(attr);
      return;
    default:
      return;
  }
}
