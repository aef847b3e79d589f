// Output to the local console and to the caller's line, and the gate that every door
// operation passes first.
#include "door/output.h"

#include <string>

#include "door/charset.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "door/status.h"
#include "platform/console.h"
#include "util/short_string.h"

namespace {

constexpr uint8_t kBell = 7;

bool RemoteSide() {
  return DoorState.RemoteOutput && DoorState.BaudRate != 0;
}

// A character to the line in the caller's character set.
void TransmitText(uint8_t ch) {
  if (ch < 0x80 || DoorState.CallerCharset != kCharsetUtf8) {
    FossilTransmit(ch);
    return;
  }
  std::string bytes;
  CharsetEncode(kCharsetUtf8, ch, &bytes);
  for (char b : bytes) FossilTransmit(static_cast<uint8_t>(b));
}

}  // namespace

void DoorSync() {
  if (!DoorState.DoorReady) {
    DoorState.DoorError = kDoorNotOpen;
    return;
  }
  if (DoorState.StatusRow != DoorState.StatusRowDrawn) DrawStatusLine();
  DoorState.DoorError = kDoorOk;
}

void DoorWrite(std::string_view text) {
  const std::string copy = Str255(text);
  DoorSync();
  if (DoorState.DoorError != kDoorOk) return;
  // Each character goes to the console and then to the line before the next one.
  for (char c : copy) {
    const auto ch = static_cast<uint8_t>(c);
    if (DoorState.LocalOutput && (ch != kBell || DoorState.LocalBell)) plat::ConWrite(ch);
    if (RemoteSide()) TransmitText(ch);
  }
}

void DoorWriteStored(std::string_view text) {
  const std::string copy = Str255(text);
  DoorSync();
  if (DoorState.DoorError != kDoorOk) return;
  std::string bytes;
  for (char c : copy) {
    if (DoorState.LocalOutput) plat::ConWriteGlyphs(std::string_view(&c, 1));
    if (!RemoteSide()) continue;
    bytes.clear();
    CharsetEncodeStored(DoorState.CallerCharset, static_cast<uint8_t>(c), &bytes);
    for (char b : bytes) FossilTransmit(static_cast<uint8_t>(b));
  }
}

void DoorWriteLn(std::string_view text, int16_t count) {
  DoorWrite(text);
  // The line ends are written even when the door refused the text.
  for (int16_t i = 0; i < count; ++i) {
    if (DoorState.LocalOutput) plat::ConLineEnd();
    if (RemoteSide()) {
      FossilTransmit(13);
      FossilTransmit(10);
    }
  }
}

void RemoteWriteLn(std::string_view text, int16_t count) {
  const bool local = DoorState.LocalOutput;
  DoorState.LocalOutput = false;
  DoorWriteLn(text, count);
  DoorState.LocalOutput = local;
}
