// The serial-driver calls. Every call addresses the driver's port index, which is the COM
// port number less one (COM1 is index 0).
#include "door/fossil.h"

#include "door/door_state.h"
#include "platform/platform.h"

namespace {
int PortIndex() {
  return DoorState.ComPort - 1;
}
}  // namespace

void FossilTransmit(uint8_t ch) {
  plat::Active().serial_transmit(PortIndex(), ch);
}

uint8_t FossilReceive() {
  return plat::Active().serial_receive(PortIndex());
}

uint16_t FossilStatus() {
  return plat::Active().serial_status(PortIndex());
}

uint16_t FossilInit() {
  return plat::Active().serial_init(PortIndex());
}

void FossilDeinit() {
  plat::Active().serial_deinit(PortIndex());
}

void FossilFlush() {
  plat::Active().serial_flush(PortIndex());
}

int64_t FossilReceivedAt() {
  return plat::Active().serial_received_at(PortIndex());
}

void FossilGiveUpAt(int64_t at_ms) {
  plat::Active().serial_give_up_at(PortIndex(), at_ms);
}

void FossilInfo(uint8_t* spec_version, std::string* ident) {
  plat::SerialInfo info = plat::Active().serial_info(PortIndex());
  *spec_version = info.spec_version;
  // The driver's identification is a NUL-terminated text: nothing after the NUL belongs to it.
  *ident = info.ident.substr(0, info.ident.find('\0'));
}
