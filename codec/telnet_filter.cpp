// The telnet filter (see telnet_filter.h): a subnegotiation scanner in front of libtelnet.
#include "codec/telnet_filter.h"

// libtelnet.h uses size_t without including a header that declares it.
#include <cstddef>
// clang-format off
#include <libtelnet.h>
// clang-format on

namespace plat::telnet {

namespace {

// Options we take: server echo and no go-ahead (character at a time), 8-bit both ways when
// the caller asks. libtelnet refuses every other option.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Data for the door, with a caller's CR NUL made a plain CR.
void Deliver(Filter* f, const uint8_t* data, size_t len) {
  uint8_t out[512];
  size_t k = 0;
  for (size_t i = 0; i < len; ++i) {
    uint8_t b = data[i];
    if (f->after_cr && b == 0) {
      f->after_cr = false;
      continue;
    }
    f->after_cr = b == '\r';
    out[k++] = b;
    if (k == sizeof out) {
      f->on_event(Event::kData, out, k, f->user);
      k = 0;
    }
  }
  if (k > 0) f->on_event(Event::kData, out, k, f->user);
}

void OnLibEvent(telnet_t*, telnet_event_t* ev, void* user) {
  auto* f = static_cast<Filter*>(user);
  const auto* bytes = reinterpret_cast<const uint8_t*>(ev->data.buffer);
  switch (ev->type) {
    case TELNET_EV_DATA:
      Deliver(f, bytes, ev->data.size);
      break;
    case TELNET_EV_SEND:
      f->on_event(Event::kSend, bytes, ev->data.size, f->user);
      break;
    default:  // commands, negotiation results, warnings: nothing for the door
      break;
  }
}

}  // namespace

bool TelnetFilterInit(Filter* f, EventFn on_event, void* user) {
  *f = Filter{};
  f->on_event = on_event;
  f->user = user;
  f->lib = telnet_init(kOptions, OnLibEvent, 0, f);
  if (f->lib == nullptr) return false;
  telnet_negotiate(f->lib, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(f->lib, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(f->lib, TELNET_DO, TELNET_TELOPT_SGA);
  return true;
}

void TelnetFilterFree(Filter* f) {
  if (f->lib != nullptr) telnet_free(f->lib);
  f->lib = nullptr;
}

// Passes everything but subnegotiations on to libtelnet.
void TelnetFilterRecv(Filter* f, const uint8_t* data, size_t len) {
  char pass[4096 + 2];
  size_t k = 0;
  Scan& s = f->scan;
  for (size_t i = 0; i < len; ++i) {
    uint8_t b = data[i];
    switch (s) {
      case Scan::kData:
        if (b == TELNET_IAC) {
          s = Scan::kIac;  // held until the command byte shows what follows
        } else {
          pass[k++] = static_cast<char>(b);
        }
        break;
      case Scan::kSbIac:
        if (b == TELNET_SE) {
          s = Scan::kData;
          break;
        }
        if (b == TELNET_IAC) {  // an escaped 0xFF inside the subnegotiation
          s = Scan::kSb;
          break;
        }
        // Any other command ends the subnegotiation and counts as a command.
        [[fallthrough]];
      case Scan::kIac:
        if (b == TELNET_SB) {
          s = Scan::kSbOption;
          break;
        }
        pass[k++] = static_cast<char>(TELNET_IAC);
        pass[k++] = static_cast<char>(b);
        s = (b >= TELNET_WILL && b <= TELNET_DONT) ? Scan::kOption : Scan::kData;
        break;
      case Scan::kOption:
        pass[k++] = static_cast<char>(b);
        s = Scan::kData;
        break;
      case Scan::kSbOption:
        s = Scan::kSb;
        break;
      case Scan::kSb:
        if (b == TELNET_IAC) s = Scan::kSbIac;
        break;
    }
    if (k >= sizeof pass - 2) {
      telnet_recv(f->lib, pass, k);
      k = 0;
    }
  }
  if (k > 0) telnet_recv(f->lib, pass, k);
}

void TelnetFilterSend(Filter* f, const uint8_t* bytes, size_t len) {
  telnet_send(f->lib, reinterpret_cast<const char*>(bytes), len);
}

}  // namespace plat::telnet
