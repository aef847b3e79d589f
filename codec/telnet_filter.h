// The telnet filter of the caller's line, in libtelnet's own style: bytes from the caller go
// in (TelnetFilterRecv), data for the door and replies for the caller come out through the
// callback; data for the caller goes in through TelnetFilterSend and comes out escaped as a
// send event. No I/O: the driver queues what the events give. The state is passed in.
//
// Beyond libtelnet: subnegotiations (IAC SB ... IAC SE) are taken out before the bytes reach
// libtelnet (none of the options we take uses one, and libtelnet 0.21 copes badly with them:
// the tail of one longer than its 16 KiB buffer comes out as data, and a COMPRESS2 marker
// from the caller, never agreed, makes it inflate the rest of the input), and a caller's
// CR NUL comes out as a plain CR.
#pragma once

#include <cstddef>
#include <cstdint>

struct telnet_t;

namespace plat::telnet {

enum class Event : uint8_t { kData, kSend };  // data for the door; bytes for the caller
using EventFn = void (*)(Event event, const uint8_t* bytes, size_t len, void* user);

// Where the scanner stands in the caller's byte stream.
enum class Scan : uint8_t { kData, kIac, kOption, kSbOption, kSb, kSbIac };

struct Filter {
  telnet_t* lib = nullptr;
  Scan scan = Scan::kData;
  bool after_cr = false;
  EventFn on_event = nullptr;
  void* user = nullptr;
};

// Starts a filter: a server that echoes and sends a character at a time (the negotiation
// comes out as send events at once). False when libtelnet could not be set up.
bool TelnetFilterInit(Filter* f, EventFn on_event, void* user);
void TelnetFilterFree(Filter* f);
void TelnetFilterRecv(Filter* f, const uint8_t* bytes, size_t len);
void TelnetFilterSend(Filter* f, const uint8_t* bytes, size_t len);

}  // namespace plat::telnet
