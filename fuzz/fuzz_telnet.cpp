// Any bytes from a telnet caller, through the real Linux line code over a socket pair: the
// door must see exactly the caller's data with every telnet command taken out, what it sends
// back must reach the caller intact (0xFF doubled, the driver's own negotiation aside), and
// the peer's close must end the carrier. Then the caller sends its bytes again and again
// without reading (a negotiation storm, when they ask for options): what the driver holds for
// the line never passes its bound, and the door still gets every byte of data.
//
// Input: a chunk size (0 for one write), then the caller's bytes, written in chunks of that
// size so that commands are split across reads.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "platform/linux/line/serial.h"
#include "platform/linux/line/serial_queue.h"

namespace {

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// The data a telnet stream carries: IAC IAC is one 0xFF; IAC WILL/WONT/DO/DONT and their
// option, IAC SB ... IAC SE and every other IAC command carry none. An IAC inside a
// subnegotiation that is neither SE nor IAC ends it and is read as a command. With cr_nul,
// a NUL after a data CR is dropped (the caller's CR NUL is CR).
std::vector<uint8_t> TelnetData(const std::vector<uint8_t>& in, bool cr_nul) {
  enum { kData, kCmd, kOption, kSbOption, kSbBody, kSbCmd } s = kData;
  std::vector<uint8_t> out;
  bool after_cr = false;
  for (uint8_t b : in) {
    switch (s) {
      case kData:
        if (b == kIac) {
          s = kCmd;
        } else if (!(cr_nul && after_cr && b == 0)) {
          out.push_back(b);
          after_cr = b == '\r';
        } else {
          after_cr = false;
        }
        break;
      case kSbCmd:
        if (b == kSe) {
          s = kData;
          break;
        }
        if (b == kIac) {
          s = kSbBody;
          break;
        }
        [[fallthrough]];
      case kCmd:
        if (b == kIac) {
          out.push_back(b);
          after_cr = false;
          s = kData;
        } else if (b == kSb) {
          s = kSbOption;
        } else {
          s = (b >= kWill && b <= kDont) ? kOption : kData;
        }
        break;
      case kOption:
        s = kData;
        break;
      case kSbOption:
        s = kSbBody;
        break;
      case kSbBody:
        if (b == kIac) s = kSbCmd;
        break;
    }
  }
  return out;
}

// Everything waiting on the caller's side of the pair, without blocking.
void ReadPeer(int fd, std::vector<uint8_t>* got) {
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      got->insert(got->end(), buf, buf + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

// Takes every byte the driver holds, echoing each one back while the line is up.
void Drain(std::vector<uint8_t>* received, bool echo) {
  for (int guard = 0;; ++guard) {
    fuzz::Check(guard < 1 << 20, "the driver keeps reporting input");
    uint16_t s = plat::serial::Status(0);
    if (!(s & plat::kStatusRxReady)) return;
    uint8_t b = plat::serial::Receive(0);
    received->push_back(b);
    if (echo) plat::serial::Transmit(0, b);
  }
}

// The caller's bytes again, up to about 256 KiB in all, sent without reading anything: the
// driver's queue for the line stays within its bound all along. Afterwards the caller reads
// until the driver has sent what it kept.
void Storm(int peer, const std::vector<uint8_t>& caller, std::vector<uint8_t>* all,
           std::vector<uint8_t>* received, std::vector<uint8_t>* sent_back) {
  if (caller.empty()) return;
  const size_t rounds = std::min<size_t>(64, (256 << 10) / caller.size());
  for (size_t r = 0; r < rounds; ++r) {
    for (size_t at = 0; at < caller.size();) {
      ssize_t n = send(peer, caller.data() + at, caller.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) at += static_cast<size_t>(n);
      Drain(received, false);
      fuzz::Check(plat::serial::QueuedBytes() <= plat::serial::kQueueBound,
                  "the line's queue stays within its bound while the caller reads nothing");
    }
    all->insert(all->end(), caller.begin(), caller.end());
  }
  for (int guard = 0; plat::serial::QueuedBytes() > 0; ++guard) {
    fuzz::Check(guard < 1000, "what the driver kept leaves once the caller reads");
    ReadPeer(peer, sent_back);
    plat::serial::SendWhatFits();
  }
  ReadPeer(peer, sent_back);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = data[0] == 0 ? size : data[0];
  const std::vector<uint8_t> caller(data + 1, data + size);

  int sv[2];
  fuzz::Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0, "socketpair");
  const int peer = sv[1];
  setenv("FOSSIL_COM1", ("telnet:fd:" + std::to_string(sv[0])).c_str(), 1);
  fuzz::Check(plat::serial::Init(0) == plat::kSerialSignature, "the driver serves telnet:fd:N");

  std::vector<uint8_t> received, sent_back;
  for (size_t at = 0; at < caller.size();) {
    ssize_t n = send(peer, caller.data() + at, std::min(chunk, caller.size() - at),
                     MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) at += static_cast<size_t>(n);
    Drain(&received, true);
    ReadPeer(peer, &sent_back);
  }
  Drain(&received, true);
  plat::serial::Flush(0);
  ReadPeer(peer, &sent_back);
  fuzz::Check(plat::serial::Status(0) & plat::kStatusCarrier,
              "the carrier stays while the caller is connected");
  const size_t echoed_count = received.size();
  std::vector<uint8_t> all = caller;
  Storm(peer, caller, &all, &received, &sent_back);

  // The caller hangs up: whatever is still buffered may be read, then the carrier is gone.
  shutdown(peer, SHUT_WR);
  int polls = 0;
  for (;;) {
    Drain(&received, false);
    if (!(plat::serial::Status(0) & plat::kStatusCarrier)) break;
    fuzz::Check(++polls < 100, "a closed peer ends the carrier");
  }
  plat::serial::Deinit(0);
  ReadPeer(peer, &sent_back);
  close(peer);
  unsetenv("FOSSIL_COM1");

  fuzz::Check(received == TelnetData(all, true),
              "the door gets the caller's data and no telnet command");
  fuzz::Check(TelnetData(sent_back, false) ==
                  std::vector<uint8_t>(received.begin(), received.begin() + echoed_count),
              "what the door sends reaches the caller intact");
  return 0;
}
