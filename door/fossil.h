// The serial-driver calls on the caller's line. Each addresses port index ComPort - 1.
#pragma once

#include <cstdint>
#include <string>

// Queues ch for the line, waiting while the queue is full.
void FossilTransmit(uint8_t ch);
// The next received character; ask FossilStatus first whether one waits.
uint8_t FossilReceive();
uint16_t FossilStatus();  // high byte line status (bit 0 rx ready), low byte modem (bit 7 DCD)
uint16_t FossilInit();    // 0x1954 when a driver serves the port
// Releases the port.
void FossilDeinit();
// Returns once everything queued has been sent.
void FossilFlush();
// When the character FossilReceive last gave came off the line (monotonic ms).
int64_t FossilReceivedAt();
// A wait for room to send gives up at at_ms (monotonic ms; 0: never of itself).
void FossilGiveUpAt(int64_t at_ms);
// Information call: fills the revision of the driver standard it follows and its identification
// text.
void FossilInfo(uint8_t* spec_version, std::string* ident);
