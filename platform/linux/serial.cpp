// The caller's line on Linux: one open line at a time, reached through the transport that
// FOSSIL_COM<n> names. Output is queued and leaves in large writes when the door is about to
// wait; input is read without blocking whenever the door asks for the status.
#include "platform/linux/serial.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

// libtelnet.h uses size_t without including a header that declares it.
#include <libtelnet.h>

extern char** environ;

namespace plat::serial {
namespace {

constexpr size_t kQueueSize = 16384;  // output held before a send is forced
constexpr size_t kInputSize = 4096;   // decoded input held for the door
constexpr size_t kReadChunk = 4096;
constexpr int kWaitSliceMs = 200;  // longest wait before the hang-up flag is looked at again
constexpr int kConnectTimeoutMs = 10000;
constexpr uint8_t kSpecVersion = 5;

// Further bits of the status word a FOSSIL driver reports: transmit queue has room, transmit
// queue empty, and AL bit 3, which is always set.
constexpr uint16_t kStatusTxRoom = 0x2000;
constexpr uint16_t kStatusTxEmpty = 0x4000;
constexpr uint16_t kStatusAlwaysSet = 0x0008;

// Where the telnet scanner stands in the caller's byte stream (see ScanTelnet).
enum class Scan : uint8_t { kData, kIac, kOption, kSbOption, kSb, kSbIac };

struct SavedTerminal {
  int fd = -1;
  bool raw = false;
  termios tio{};
};

struct Line {
  bool open = false;
  int port = -1;
  int in_fd = -1, out_fd = -1;
  bool close_fd = false;     // Deinit closes in_fd (fd:N, tcp, device)
  bool nonblocking = false;  // our own descriptor, opened non-blocking
  bool in_socket = false, out_socket = false;
  bool out_pipe = false;  // a write may raise SIGPIPE
  int modem_fd = -1;      // a terminal with modem lines: its DCD is the carrier
  bool lost = false;
  SavedTerminal term[2];
  telnet_t* telnet = nullptr;
  Scan scan = Scan::kData;
  bool after_cr = false;
  std::deque<uint8_t> in;
  std::vector<uint8_t> out;
  std::string ident;
};

Line g_line;
volatile sig_atomic_t g_dropped = 0;
uint64_t g_write_calls = 0;

// Options we take: server echo and no go-ahead (character at a time), 8-bit both ways when
// the caller asks. libtelnet refuses every other option.
const telnet_telopt_t kTelnetOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

bool Alive() {
  if (g_dropped) g_line.lost = true;
  return g_line.open && !g_line.lost;
}

void Lose() {
  g_line.lost = true;
  g_line.out.clear();
}

bool Serves(int port) {
  return g_line.open && g_line.port == port;
}

// --- Descriptor I/O ------------------------------------------------------------------------

// An inherited descriptor shares its file status flags with the board, so it is made
// non-blocking only for the length of one call.
template <class Io>
ssize_t WithoutBlocking(int fd, Io io) {
  if (g_line.nonblocking) return io();
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return io();
  }
  ssize_t r = io();
  int saved = errno;
  fcntl(fd, F_SETFL, flags);
  errno = saved;
  return r;
}

ssize_t ReadSome(uint8_t* buf, size_t len) {
  int fd = g_line.in_fd;
  if (g_line.in_socket) return recv(fd, buf, len, MSG_DONTWAIT);
  return WithoutBlocking(fd, [&] { return read(fd, buf, len); });
}

// A write to a pipe whose reader has gone raises SIGPIPE; it is held back for the call and
// taken out again, so the failed write only shows as EPIPE.
ssize_t WriteToPipe(int fd, const uint8_t* buf, size_t len) {
  sigset_t pipe_set, old_mask, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  ssize_t r = WithoutBlocking(fd, [&] { return write(fd, buf, len); });
  int saved = errno;
  if (r < 0 && saved == EPIPE && !was_pending) {
    timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved;
  return r;
}

ssize_t WriteSome(const uint8_t* buf, size_t len) {
  int fd = g_line.out_fd;
  ++g_write_calls;
  if (g_line.out_socket) return send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (g_line.out_pipe) return WriteToPipe(fd, buf, len);
  return WithoutBlocking(fd, [&] { return write(fd, buf, len); });
}

// Waits up to one slice for room to write. False once the peer has gone: hang-up or error on
// either descriptor, or the peer's end of its stream.
bool WaitWritable() {
  pollfd p[2] = {{g_line.out_fd, POLLOUT | POLLRDHUP, 0}, {g_line.in_fd, POLLRDHUP, 0}};
  nfds_t n = g_line.in_fd == g_line.out_fd ? 1 : 2;
  int r = poll(p, n, kWaitSliceMs);
  if (r < 0) return errno == EINTR || errno == EAGAIN;
  for (nfds_t i = 0; i < n; ++i) {
    if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return false;
  }
  return true;
}

// --- Telnet --------------------------------------------------------------------------------

void TakeInput(const uint8_t* data, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    uint8_t b = data[i];
    if (g_line.telnet) {
      // A caller's CR NUL is a plain CR.
      if (g_line.after_cr && b == 0) {
        g_line.after_cr = false;
        continue;
      }
      g_line.after_cr = b == '\r';
    }
    g_line.in.push_back(b);
  }
}

void OnTelnetEvent(telnet_t*, telnet_event_t* ev, void*) {
  switch (ev->type) {
    case TELNET_EV_DATA:
      TakeInput(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
      break;
    case TELNET_EV_SEND:
      g_line.out.insert(g_line.out.end(), ev->data.buffer, ev->data.buffer + ev->data.size);
      break;
    default:  // commands, negotiation results, warnings: nothing for the door
      break;
  }
}

// Takes subnegotiations (IAC SB ... IAC SE) out before the bytes reach libtelnet and passes
// everything else on. None of the options we take uses one, and libtelnet 0.21 copes badly
// with them: the tail of one longer than its 16 KiB buffer comes out as data, and a
// COMPRESS2 marker from the caller, never agreed, makes it inflate the rest of the input.
void ScanTelnet(const uint8_t* data, size_t len) {
  char pass[kReadChunk + 2];
  size_t k = 0;
  Scan& s = g_line.scan;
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
  }
  if (k > 0) telnet_recv(g_line.telnet, pass, k);
}

void Decode(const uint8_t* data, size_t len) {
  if (g_line.telnet) {
    ScanTelnet(data, len);
  } else {
    TakeInput(data, len);
  }
}

// --- Reading and carrier -------------------------------------------------------------------

// Takes in what the line has ready, without waiting, and notes a lost carrier.
void Pump() {
  if (!Alive()) return;
  uint8_t buf[kReadChunk];
  for (;;) {
    size_t room = kInputSize - std::min(g_line.in.size(), kInputSize);
    if (room == 0) {
      // Nothing more is read while the door has this much waiting; a hang-up still shows.
      pollfd p = {g_line.in_fd, 0, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) Lose();
      break;
    }
    size_t want = std::min(room, sizeof buf);
    ssize_t r = ReadSome(buf, want);
    if (r > 0) {
      Decode(buf, static_cast<size_t>(r));
      if (static_cast<size_t>(r) < want) break;  // all there was; the next call reads on
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Lose();  // end of file, EIO, reset, ...
    break;
  }
  if (g_line.modem_fd >= 0 && !g_line.lost) {
    int bits = 0;
    if (ioctl(g_line.modem_fd, TIOCMGET, &bits) < 0 || !(bits & TIOCM_CD)) Lose();
  }
}

// --- Opening -------------------------------------------------------------------------------

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ParseDescriptor(const std::string& text, int* fd) {
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *fd = v;
  return true;
}

int ConnectTcp(const std::string& where) {
  size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == where.size()) return -1;
  std::string host = where.substr(0, colon), service = where.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    bool ok = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      for (int waited = 0; waited < kConnectTimeoutMs && !g_dropped; waited += kWaitSliceMs) {
        pollfd p = {fd, POLLOUT, 0};
        int r = poll(&p, 1, kWaitSliceMs);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
          int err = 0;
          socklen_t len = sizeof err;
          ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
          break;
        }
      }
    }
    if (!ok) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// Sets a terminal raw for the call: no echo, no CR/LF translation, no signal keys, 8 data
// bits, a byte at a time. The speed stays as the board set it.
void SetRaw(SavedTerminal* t) {
  termios raw = t->tio;
  cfmakeraw(&raw);
  raw.c_cflag |= CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  t->raw = tcsetattr(t->fd, TCSANOW, &raw) == 0;
}

// Finds the terminals among the line's descriptors (one, or two distinct ones on stdio),
// saves their settings first and then sets them raw.
void TakeTerminals() {
  int fds[2] = {g_line.in_fd, g_line.out_fd};
  int count = 0;
  dev_t first = 0;
  for (int fd : fds) {
    struct stat st {};
    if (!isatty(fd) || fstat(fd, &st) != 0) continue;
    if (count == 1 && (fd == g_line.term[0].fd || st.st_rdev == first)) continue;
    SavedTerminal& t = g_line.term[count];
    if (tcgetattr(fd, &t.tio) != 0) continue;
    t.fd = fd;
    if (count == 0) first = st.st_rdev;
    ++count;
  }
  for (int i = 0; i < count; ++i) SetRaw(&g_line.term[i]);
  int bits = 0;
  if (count > 0 && ioctl(g_line.term[0].fd, TIOCMGET, &bits) == 0)
    g_line.modem_fd = g_line.term[0].fd;
}

// A caller's connection that vanished without a word (a dead peer, a dropped route) is found
// within about 90 s: keepalive probes after 30 s of silence, then every 10 s, and no answer
// (or data unacknowledged) for 90 s ends it. Not TCP (a socket pair): nothing to set.
void KeepAlive(int fd) {
  int on = 1, idle = 30, interval = 10, count = 6;
  unsigned int unanswered_ms = 90000;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unanswered_ms, sizeof unanswered_ms);
}

void NoteKinds() {
  struct stat st {};
  if (fstat(g_line.in_fd, &st) == 0) g_line.in_socket = S_ISSOCK(st.st_mode);
  if (fstat(g_line.out_fd, &st) == 0) {
    g_line.out_socket = S_ISSOCK(st.st_mode);
    g_line.out_pipe = S_ISFIFO(st.st_mode);
  }
}

std::string Describe(const char* transport, bool telnet) {
  // Short enough that the start-up report's "Using ..." line stays on one row.
  std::string s = "Quillscan line (";
  if (telnet) s += "telnet/";
  return s + transport + ")";
}

// Opens the transport a FOSSIL_COM<n> value names; false when it cannot be reached.
bool OpenTransport(std::string value) {
  Line& l = g_line;
  bool telnet = StartsWith(value, "telnet:");
  if (telnet) value.erase(0, 7);
  const char* kind = nullptr;
  if (value == "stdio") {
    l.in_fd = STDIN_FILENO;
    l.out_fd = STDOUT_FILENO;
    kind = "stdio";
  } else if (StartsWith(value, "fd:")) {
    int fd = -1;
    if (!ParseDescriptor(value.substr(3), &fd) || fcntl(fd, F_GETFD) < 0) return false;
    l.in_fd = l.out_fd = fd;
    l.close_fd = true;
    kind = "fd";
  } else if (StartsWith(value, "tcp:")) {
    int fd = ConnectTcp(value.substr(4));
    if (fd < 0) return false;
    l.in_fd = l.out_fd = fd;
    l.close_fd = l.nonblocking = true;
    kind = "TCP";
  } else if (!value.empty()) {
    int fd = open(value.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    l.in_fd = l.out_fd = fd;
    l.close_fd = l.nonblocking = true;
    kind = isatty(fd) ? "tty" : "device";
  } else {
    return false;
  }
  NoteKinds();
  if (l.in_socket) KeepAlive(l.in_fd);
  TakeTerminals();
  l.ident = Describe(kind, telnet);
  if (telnet) {
    l.telnet = telnet_init(kTelnetOptions, OnTelnetEvent, 0, nullptr);
    if (!l.telnet) return false;
    // A server that echoes and sends a character at a time.
    telnet_negotiate(l.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(l.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(l.telnet, TELNET_DO, TELNET_TELOPT_SGA);
  }
  return true;
}

void RestoreTerminals() {
  for (SavedTerminal& t : g_line.term) {
    if (!t.raw) continue;
    tcsetattr(t.fd, TCSANOW, &t.tio);
    t.raw = false;
  }
}

// Lets go of everything the line holds and forgets it.
void Release() {
  RestoreTerminals();
  if (g_line.close_fd && g_line.in_fd >= 0) close(g_line.in_fd);
  if (g_line.telnet) telnet_free(g_line.telnet);
  g_line = Line{};
}

}  // namespace

uint16_t Init(int port) {
  if (g_line.open) return g_line.port == port ? kSerialSignature : 0;
  if (port < 0 || port > 254) return 0;
  std::string name = "FOSSIL_COM" + std::to_string(port + 1);
  const char* value = std::getenv(name.c_str());
  if (!value) return 0;
  if (!OpenTransport(value)) {
    Release();
    return 0;
  }
  g_line.open = true;
  g_line.port = port;
  g_line.out.reserve(kQueueSize);
  return kSerialSignature;
}

void Deinit(int port) {
  if (!Serves(port)) return;
  SendQueued();
  Release();
}

void Transmit(int port, uint8_t ch) {
  if (!Serves(port) || !Alive()) return;
  if (g_line.out.size() + 2 > kQueueSize) {
    SendQueued();
    if (!Alive()) return;
  }
  if (g_line.telnet) {
    telnet_send(g_line.telnet, reinterpret_cast<const char*>(&ch), 1);
  } else {
    g_line.out.push_back(ch);
  }
}

uint8_t Receive(int port) {
  if (!Serves(port)) return 0;
  Pump();
  while (g_line.in.empty()) {
    if (!Alive()) return 0;
    SendQueued();
    pollfd p = {g_line.in_fd, POLLIN, 0};
    poll(&p, 1, kWaitSliceMs);
    Pump();
  }
  uint8_t ch = g_line.in.front();
  g_line.in.pop_front();
  return ch;
}

uint16_t Status(int port) {
  if (!Serves(port)) return 0;
  // While a character is already waiting, the door takes it before anything new is read.
  if (g_line.in.empty()) Pump();
  uint16_t s = kStatusAlwaysSet;
  if (!g_line.in.empty()) s |= kStatusRxReady;
  if (g_line.out.size() < kQueueSize) s |= kStatusTxRoom;
  if (g_line.out.empty()) s |= kStatusTxEmpty;
  if (Alive()) s |= kStatusCarrier;
  return s;
}

void Flush(int port) {
  if (Serves(port)) SendQueued();
}

SerialInfo Info(int port) {
  SerialInfo info;
  info.spec_version = kSpecVersion;
  info.ident = Serves(port) ? g_line.ident : "Quillscan line";
  return info;
}

int PollFd() {
  return Alive() ? g_line.in_fd : -1;
}

bool InputBuffered() {
  return g_line.open && !g_line.in.empty();
}

void TakeInput() {
  if (g_line.open && g_line.in.empty()) Pump();
}

bool LineLost() {
  return g_line.open && !Alive();
}

namespace {
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sends the queue; with a deadline (>= 0) gives up on what is left once it has passed.
void SendUntil(int64_t deadline_ms) {
  if (!g_line.open) return;
  std::vector<uint8_t>& out = g_line.out;
  size_t sent = 0;
  while (sent < out.size() && Alive()) {
    if (deadline_ms >= 0 && NowMs() >= deadline_ms) break;
    ssize_t r = WriteSome(out.data() + sent, out.size() - sent);
    if (r > 0) {
      sent += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable()) Lose();
    } else {
      Lose();  // EPIPE, reset, EIO, ...
    }
  }
  out.clear();
}
}  // namespace

void SendQueued() {
  SendUntil(-1);
}

void SendQueuedWithin(int max_ms) {
  SendUntil(NowMs() + max_ms);
}

void DropCarrier() {
  g_dropped = 1;
}

bool LineOnStdio() {
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    if (std::strncmp(entry, "FOSSIL_COM", 10) != 0) continue;
    const char* digits = entry + 10;
    const char* p = digits;
    int n = 0;
    while (*p >= '0' && *p <= '9' && p - digits < 3) n = n * 10 + (*p++ - '0');
    if (p == digits || *p != '=' || n < 1 || n > 255) continue;
    if (std::strcmp(p + 1, "stdio") == 0 || std::strcmp(p + 1, "telnet:stdio") == 0) return true;
  }
  return false;
}

void Restore() {
  RestoreTerminals();
}

uint64_t LineWriteCalls() {
  return g_write_calls;
}

}  // namespace plat::serial
