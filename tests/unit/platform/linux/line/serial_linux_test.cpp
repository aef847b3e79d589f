// The caller's line over real descriptors: socket pairs, a loopback TCP listener, ptys and
// standard input and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/base/clock.h"
#include "platform/linux/line/line.h"
#include "platform/linux/line/serial.h"
#include "platform/linux/line/serial_queue.h"
#include "tests/unit/case_names.h"

namespace {

namespace serial = plat::serial;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPort = 0;                                                  // COM1: FOSSIL_COM1
const std::string kNegotiation = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";  // WILL ECHO/SGA, DO SGA

bool HasCarrier(uint16_t s) {
  return (s & plat::kStatusCarrier) != 0;
}
bool HasChar(uint16_t s) {
  return (s & plat::kStatusRxReady) != 0;
}

void ClearLineVariables() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "FOSSIL_COM", 10) == 0) {
      names.emplace_back(*e, std::strchr(*e, '=') - *e);
    }
  }
  for (const std::string& n : names) unsetenv(n.c_str());
}

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t r = write(fd, s.data() + done, s.size() - done);
    ASSERT_GT(r, 0) << std::strerror(errno);
    done += static_cast<size_t>(r);
  }
}

// Reads from the caller's end until want bytes came or nothing more arrives in time.
std::string ReadPeer(int fd, size_t want, int timeout_ms = 1000) {
  std::string got;
  while (got.size() < want) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) break;
    char buf[8192];
    ssize_t r = read(fd, buf, std::min(sizeof buf, want - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// What the door receives: status calls until want keys came (or a second passed).
std::string ReceiveKeys(size_t want) {
  std::string got;
  auto until = Clock::now() + 1s;
  while (got.size() < want && Clock::now() < until) {
    if (HasChar(serial::Status(kPort))) {
      got += static_cast<char>(serial::Receive(kPort));
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  return got;
}

void SendText(const std::string& s) {
  for (char c : s) serial::Transmit(kPort, static_cast<uint8_t>(c));
}

int Listener(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int OpenPtyMaster(std::string* slave_path) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return -1;
  *slave_path = ptsname(m);
  return m;
}

enum class Kind { kSocketFd, kTcp, kPty, kStdio };

// One line to the door: the caller's end (peer), the FOSSIL_COM1 value, and whatever must be
// put back afterwards. Standard input and output are moved aside while the line uses them.
class LineFixture {
 public:
  explicit LineFixture(Kind kind, bool telnet) : kind_(kind) {
    ClearLineVariables();
    std::string value;
    int sv[2];
    switch (kind) {
      case Kind::kSocketFd:
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        door_fd_ = sv[0];
        peer_ = sv[1];
        value = "fd:" + std::to_string(door_fd_);
        break;
      case Kind::kTcp: {
        int port = 0;
        listener_ = Listener(&port);
        value = "tcp:127.0.0.1:" + std::to_string(port);
        break;
      }
      case Kind::kPty:
        peer_ = OpenPtyMaster(&value);
        break;
      case Kind::kStdio:
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
        peer_ = sv[1];
        UseAsStdio(sv[0]);
        close(sv[0]);
        value = "stdio";
        break;
    }
    value_ = (telnet ? "telnet:" : "") + value;
    setenv("FOSSIL_COM1", value_.c_str(), 1);
  }
  ~LineFixture() {
    serial::Deinit(kPort);
    PutBackStdio();
    if (peer_ >= 0) close(peer_);
    if (listener_ >= 0) close(listener_);
    unsetenv("FOSSIL_COM1");
  }

  // Init, and for TCP takes the connection the door made.
  uint16_t Open() {
    uint16_t answer = serial::Init(kPort);
    if (kind_ == Kind::kTcp && answer == plat::kSerialSignature) {
      peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return answer;
  }

  // Puts fd on standard input and output for the door.
  void UseAsStdio(int fd) {
    saved_in_ = dup(STDIN_FILENO);
    saved_out_ = dup(STDOUT_FILENO);
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  void PutBackStdio() {
    if (saved_in_ < 0) return;
    dup2(saved_in_, STDIN_FILENO);
    dup2(saved_out_, STDOUT_FILENO);
    close(saved_in_);
    close(saved_out_);
    saved_in_ = saved_out_ = -1;
  }

  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }

  int peer() const { return peer_; }
  int door_fd() const { return door_fd_; }
  const std::string& value() const { return value_; }

 private:
  Kind kind_;
  std::string value_;
  int peer_ = -1, listener_ = -1, door_fd_ = -1;
  int saved_in_ = -1, saved_out_ = -1;
};

struct TransportCase {
  const char* name;
  Kind kind;
  bool telnet;
};

const TransportCase kTransports[] = {
    {"SocketFd", Kind::kSocketFd, false}, {"TelnetSocketFd", Kind::kSocketFd, true},
    {"Tcp", Kind::kTcp, false},           {"TelnetTcp", Kind::kTcp, true},
    {"Pty", Kind::kPty, false},           {"TelnetPty", Kind::kPty, true},
    {"Stdio", Kind::kStdio, false},       {"TelnetStdio", Kind::kStdio, true},
};

class TransportTest : public ::testing::TestWithParam<TransportCase> {};

// Bytes both ways, with 0xFF doubled under telnet and left alone otherwise.
TEST_P(TransportTest, CarriesBytesBothWays) {
  const TransportCase& c = GetParam();
  LineFixture line(c.kind, c.telnet);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  ASSERT_GE(line.peer(), 0);
  EXPECT_TRUE(HasCarrier(serial::Status(kPort)));
  EXPECT_GE(serial::PollFd(), 0);

  const std::string text = "Hi\r\n\xff\xdb\x1b[1;33m";
  SendText(text);
  serial::Flush(kPort);
  const std::string sent = c.telnet ? kNegotiation + "Hi\r\n\xff\xff\xdb\x1b[1;33m" : text;
  EXPECT_EQ(ReadPeer(line.peer(), sent.size()), sent);

  WriteAll(line.peer(), "ab\r");
  EXPECT_EQ(ReceiveKeys(3), "ab\r");
  EXPECT_TRUE(HasCarrier(serial::Status(kPort)));
  EXPECT_FALSE(HasChar(serial::Status(kPort)));
}

// The peer going away is a lost carrier at the very next status call, and it stays lost;
// neither receiving nor sending waits on a line that has gone.
TEST_P(TransportTest, PeerClosingLosesCarrierAtOnce) {
  const TransportCase& c = GetParam();
  LineFixture line(c.kind, c.telnet);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  serial::Flush(kPort);
  ReadPeer(line.peer(), c.telnet ? kNegotiation.size() : 0);
  ASSERT_TRUE(HasCarrier(serial::Status(kPort)));

  line.ClosePeer();
  EXPECT_FALSE(HasCarrier(serial::Status(kPort)));
  EXPECT_FALSE(HasCarrier(serial::Status(kPort)));
  auto start = Clock::now();
  EXPECT_EQ(serial::Receive(kPort), 0);
  SendText(std::string(40000, 'x'));
  serial::Flush(kPort);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(serial::PollFd(), -1);
}

INSTANTIATE_TEST_SUITE_P(Lines, TransportTest, ::testing::ValuesIn(kTransports),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Telnet input -------------------------------------------------------------------------

void ShrinkBuffers(int door_fd, int peer) {
  int small = 4096;
  setsockopt(door_fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

std::string Iac(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int NOP = 241, AYT = 246;

// What a caller's client may send, with the keys the door must see and the replies the line
// must give. Sent whole and in small pieces, so that every sequence is cut somewhere.
std::string CallerStream() {
  std::string longsb = Iac({IAC, SB, 31});
  for (int i = 0; i < 20000; ++i) longsb += (i % 100 == 0) ? Iac({IAC, IAC}) : "x";
  longsb += Iac({IAC, SE});
  return Iac({IAC, DO, 1, IAC, DO, 3, IAC, WILL, 3}) + "a" + Iac({IAC, SB, 24, 0}) + "xterm" +
         Iac({IAC, SE}) + Iac({IAC, IAC}) + "b" + std::string("\r\0c\r\n", 5) +
         Iac({IAC, AYT, IAC, NOP}) + Iac({IAC, DO, 24}) + Iac({IAC, WILL, 31}) +
         Iac({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}) + Iac({IAC, WILL, 0, IAC, DO, 0}) + longsb +
         Iac({IAC, SB, 86, IAC, SE}) + "z" + Iac({IAC, SB, 24, 1, IAC, DO, 39}) + "q";
}
const std::string kCallerKeys =
    "a\xff"
    "b\rc\r\nzq";
const std::string kReplies =
    Iac({IAC, WONT, 24, IAC, DONT, 31, IAC, DO, 0, IAC, WILL, 0, IAC, WONT, 39});

class TelnetInputTest : public ::testing::TestWithParam<size_t> {};

TEST_P(TelnetInputTest, NegotiationNeverReachesTheDoor) {
  LineFixture line(Kind::kSocketFd, true);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  serial::Flush(kPort);
  ASSERT_EQ(ReadPeer(line.peer(), kNegotiation.size()), kNegotiation);

  const std::string stream = CallerStream();
  std::string keys;
  for (size_t at = 0; at < stream.size(); at += GetParam()) {
    WriteAll(line.peer(), stream.substr(at, GetParam()));
    while (HasChar(serial::Status(kPort))) keys += static_cast<char>(serial::Receive(kPort));
  }
  keys += ReceiveKeys(kCallerKeys.size() - std::min(keys.size(), kCallerKeys.size()));
  EXPECT_EQ(keys, kCallerKeys);
  EXPECT_FALSE(serial::InputBuffered());
  serial::Flush(kPort);
  EXPECT_EQ(ReadPeer(line.peer(), kReplies.size() + 1, 200), kReplies);
  EXPECT_TRUE(HasCarrier(serial::Status(kPort)));
}

INSTANTIATE_TEST_SUITE_P(Pieces, TelnetInputTest, ::testing::Values(1, 2, 3, 7, 4096, 100000),
                         [](const auto& info) {
                           return case_names::Join("pieces_of", info.param);
                         });

// A caller who asks for refused options without reading the answers: the driver answers
// while the line and the room for replies take them, then drops the rest; what it holds for
// the line stays within its bound, and a key after the storm still comes through.
TEST(SerialLine, NegotiationStormRepliesAreBounded) {
  LineFixture line(Kind::kSocketFd, true);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  serial::Flush(kPort);
  ASSERT_EQ(ReadPeer(line.peer(), kNegotiation.size()), kNegotiation);
  ShrinkBuffers(serial::PollFd(), line.peer());

  std::string storm;
  for (int i = 0; i < 4096; ++i) storm += Iac({IAC, DO, 99});
  size_t most = 0;
  for (int round = 0; round < 16; ++round) {
    WriteAll(line.peer(), storm);  // the driver's status calls take it in
    for (int i = 0; i < 4; ++i) {
      serial::Status(kPort);
      most = std::max(most, serial::QueuedBytes());
    }
  }
  EXPECT_LE(most, serial::kQueueBound);
  EXPECT_GT(serial::RepliesDropped(), 0u);
  EXPECT_TRUE(HasCarrier(serial::Status(kPort)));

  WriteAll(line.peer(), "k");
  EXPECT_EQ(ReceiveKeys(1), "k");
  // The caller reads again: what was kept leaves, each a refusal.
  std::string replies;
  for (int i = 0; i < 100 && serial::QueuedBytes() > 0; ++i) {
    replies += ReadPeer(line.peer(), 1 << 20, 20);
    serial::SendWhatFits();
  }
  replies += ReadPeer(line.peer(), 1 << 20, 50);
  EXPECT_EQ(serial::QueuedBytes(), 0u);
  ASSERT_FALSE(replies.empty());
  ASSERT_EQ(replies.size() % 3, 0u);
  for (size_t i = 0; i < replies.size(); i += 3)
    ASSERT_EQ(replies.substr(i, 3), Iac({IAC, WONT, 99}));
}

// Without telnet every byte is a key, IAC and CR NUL included.
TEST(SerialLine, PlainLinePassesEveryByte) {
  LineFixture line(Kind::kSocketFd, false);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  const std::string raw = Iac({IAC, DO, 1}) + std::string("\r\0x", 3);
  WriteAll(line.peer(), raw);
  EXPECT_EQ(ReceiveKeys(raw.size()), raw);
}

// A key already taken into the line's buffer counts as waiting, though the descriptor has
// nothing more to read.
TEST(SerialLine, BufferedKeyIsWaiting) {
  LineFixture line(Kind::kSocketFd, true);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  WriteAll(line.peer(), "xy");
  ASSERT_TRUE(HasChar(serial::Status(kPort)));
  EXPECT_EQ(serial::Receive(kPort), 'x');
  pollfd p = {serial::PollFd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EXPECT_TRUE(serial::InputBuffered());
  EXPECT_TRUE(HasChar(serial::Status(kPort)));
  EXPECT_EQ(serial::Receive(kPort), 'y');
  EXPECT_FALSE(serial::InputBuffered());
}

// --- Output batching and a peer that does not read -----------------------------------------

std::string FullScreen() {
  std::string s = "\x1b[2J\x1b[H";
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; col += 5) {
      s += "\x1b[1;" + std::to_string(30 + (row + col) % 8) + ";4" + std::to_string(col % 8) + "m";
      s += std::string(5, static_cast<char>(col % 2 ? 0xB1 : 'A' + row));
    }
    s += "\r\n";
  }
  return s;
}

class BatchTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(BatchTest, FullScreenLeavesInAFewWrites) {
  LineFixture line(GetParam().kind, GetParam().telnet);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  serial::Flush(kPort);
  ReadPeer(line.peer(), GetParam().telnet ? kNegotiation.size() : 0);

  const std::string screen = FullScreen();
  ASSERT_GT(screen.size(), 5000u);
  uint64_t before = serial::LineWriteCalls();
  SendText(screen);
  EXPECT_EQ(serial::LineWriteCalls(), before) << "nothing leaves before the door waits";
  serial::SendQueued();
  EXPECT_LE(serial::LineWriteCalls() - before, 4u);
  EXPECT_EQ(ReadPeer(line.peer(), screen.size()), screen);
}

INSTANTIATE_TEST_SUITE_P(Lines, BatchTest,
                         ::testing::Values(TransportCase{"SocketFd", Kind::kSocketFd, false},
                                           TransportCase{"TelnetTcp", Kind::kTcp, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Output the line cannot take yet stays queued without holding the door, and leaves during
// the next waits as the caller reads: each wait wakes for room and sends what fits.
TEST(SerialLine, OutputLeavesDuringWaitsAsTheCallerReads) {
  LineFixture line(Kind::kSocketFd, false);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  ShrinkBuffers(serial::PollFd(), line.peer());
  const std::string text(12000, 'x');
  SendText(text);
  auto start = Clock::now();
  serial::SendWhatFits();
  EXPECT_LT(Clock::now() - start, 100ms) << "a send that cannot finish does not wait";
  ASSERT_GT(serial::QueuedBytes(), 0u);
  std::string got;
  for (int i = 0; i < 200 && got.size() < text.size(); ++i) {
    got += ReadPeer(line.peer(), text.size() - got.size(), 0);
    plat::linux_platform::Wait(50, plat::linux_platform::kWaitNone);
  }
  EXPECT_EQ(got, text);
  EXPECT_EQ(serial::QueuedBytes(), 0u);
}

// Runs a check in a child process, so that a hang or a signal shows as a failure of this test
// alone, and the child's state (a dropped carrier lasts for the process) goes with it. The
// check returns what went wrong, or nothing.
[[noreturn]] void RunChecked(const std::function<std::string()>& check) {
  std::thread([] {
    std::this_thread::sleep_for(5s);
    std::fputs("hung\n", stderr);
    _exit(2);
  }).detach();
  std::string failure = check();
  std::fputs(failure.c_str(), stderr);
  _exit(failure.empty() ? 0 : 1);
}

std::string Took(Clock::duration took) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
         " ms";
}

struct StalledCase {
  const char* name;
  Kind kind;
  bool half_close;  // the peer ends its stream (shutdown) but keeps the socket
};

class StalledPeerDeathTest : public ::testing::TestWithParam<StalledCase> {};

// A transmit waits while the peer does not read and comes back soon after the peer has gone.
TEST_P(StalledPeerDeathTest, TransmitReturnsWhenPeerGoes) {
  auto check = [&]() -> std::string {
    LineFixture line(GetParam().kind, false);
    if (line.Open() != plat::kSerialSignature) return "no line";
    ShrinkBuffers(serial::PollFd(), line.peer());
    if (!HasCarrier(serial::Status(kPort))) return "no carrier at start";
    int peer = line.peer();
    bool half = GetParam().half_close;
    std::thread closer([peer, half] {
      std::this_thread::sleep_for(300ms);
      half ? shutdown(peer, SHUT_WR) : close(peer);
    });
    auto start = Clock::now();
    SendText(std::string(4 << 20, 'x'));
    serial::Flush(kPort);
    auto took = Clock::now() - start;
    closer.join();
    if (took < 250ms) return "the transmit did not wait for the peer: " + Took(took);
    if (took > 2s) return "the transmit came back late: " + Took(took);
    if (HasCarrier(serial::Status(kPort))) return "carrier after the peer closed";
    return "";
  };
  EXPECT_EXIT(RunChecked(check), ::testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(Lines, StalledPeerDeathTest,
                         ::testing::Values(StalledCase{"SocketFd", Kind::kSocketFd, false},
                                           StalledCase{"Tcp", Kind::kTcp, false},
                                           StalledCase{"SocketFdHalfClosed", Kind::kSocketFd, true},
                                           StalledCase{"TcpHalfClosed", Kind::kTcp, true}),
                         [](const auto& info) { return std::string(info.param.name); });

void OnAlarm(int) {
  serial::DropCarrier();
}

// A hang-up signal while a send is stuck on a live peer that does not read: the send returns
// and the line has no carrier.
TEST(SerialLineDeathTest, DropCarrierUnblocksStuckSend) {
  auto check = []() -> std::string {
    LineFixture line(Kind::kSocketFd, false);
    if (line.Open() != plat::kSerialSignature) return "no line";
    ShrinkBuffers(serial::PollFd(), line.peer());
    struct sigaction sa {};
    sa.sa_handler = OnAlarm;  // no SA_RESTART
    sigaction(SIGALRM, &sa, nullptr);
    itimerval t{};
    t.it_value.tv_usec = 300000;
    setitimer(ITIMER_REAL, &t, nullptr);
    auto start = Clock::now();
    SendText(std::string(4 << 20, 'x'));
    serial::Flush(kPort);
    auto took = Clock::now() - start;
    if (took < 250ms) return "the transmit did not wait for the peer: " + Took(took);
    if (took > 2s) return "the transmit came back late: " + Took(took);
    if (HasCarrier(serial::Status(kPort))) return "carrier after the hang-up";
    if (serial::PollFd() != -1) return "still a descriptor to wait on";
    return "";
  };
  EXPECT_EXIT(RunChecked(check), ::testing::ExitedWithCode(0), "^$");
}

// A write that fails on a pipe whose reader has gone is a lost carrier, not a SIGPIPE death.
TEST(SerialLineDeathTest, BrokenPipeOnStdoutIsLostCarrier) {
  auto check = []() -> std::string {
    LineFixture line(Kind::kStdio, false);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return "no pipe";
    close(p[0]);
    dup2(p[1], STDOUT_FILENO);
    close(p[1]);
    if (line.Open() != plat::kSerialSignature) return "no line";
    if (!HasCarrier(serial::Status(kPort))) return "no carrier at start";
    SendText("hello");
    serial::Flush(kPort);
    if (HasCarrier(serial::Status(kPort))) return "carrier after the failed write";
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) return "SIGPIPE left pending";
    return "";
  };
  EXPECT_EXIT(RunChecked(check), ::testing::ExitedWithCode(0), "^$");
}

// --- Terminals -----------------------------------------------------------------------------

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void ExpectRaw(const termios& t, speed_t speed) {
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
  EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(cfgetospeed(&t), speed);
}

// A board's pty in a cooked mode at 2400 bps; the slave stays open here to read its settings.
struct CookedPty {
  int master = -1, slave = -1;
  std::string path;
  termios before{};
  CookedPty() {
    master = OpenPtyMaster(&path);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(slave, &t);
    t.c_lflag |= ECHO | ICANON | ISIG;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&t, B2400);
    cfsetospeed(&t, B2400);
    tcsetattr(slave, TCSANOW, &t);
    tcgetattr(slave, &before);
  }
  ~CookedPty() {
    close(slave);
    close(master);
  }
  termios Now() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

TEST(SerialTerminal, DeviceSetRawForTheCallAndPutBack) {
  CookedPty pty;
  ClearLineVariables();
  setenv("FOSSIL_COM1", pty.path.c_str(), 1);
  ASSERT_EQ(serial::Init(kPort), plat::kSerialSignature);
  ExpectRaw(pty.Now(), B2400);
  EXPECT_TRUE(HasCarrier(serial::Status(kPort))) << "a pty has no DCD to lose";

  SendText("a\nb");  // no output translation on the raw line
  serial::Flush(kPort);
  EXPECT_EQ(ReadPeer(pty.master, 3), "a\nb");
  WriteAll(pty.master, "\r\x03");  // neither CR translation nor a signal key
  EXPECT_EQ(ReceiveKeys(2), "\r\x03");

  serial::Restore();
  EXPECT_TRUE(SameTermios(pty.Now(), pty.before));
  serial::Restore();
  serial::Deinit(kPort);
  EXPECT_TRUE(SameTermios(pty.Now(), pty.before));
  unsetenv("FOSSIL_COM1");
}

TEST(SerialTerminal, StdioTerminalSetRawAndLeftOpen) {
  CookedPty pty;
  LineFixture line(Kind::kStdio, false);
  dup2(pty.slave, STDIN_FILENO);
  dup2(pty.slave, STDOUT_FILENO);
  uint16_t answer = line.Open();
  termios during = pty.Now();
  serial::Deinit(kPort);
  bool still_open = fcntl(STDIN_FILENO, F_GETFD) >= 0 && fcntl(STDOUT_FILENO, F_GETFD) >= 0;
  line.PutBackStdio();
  ASSERT_EQ(answer, plat::kSerialSignature);
  ExpectRaw(during, B2400);
  EXPECT_TRUE(SameTermios(pty.Now(), pty.before));
  EXPECT_TRUE(still_open);
}

// --- Opening and releasing -----------------------------------------------------------------

TEST(SerialLine, DeinitClosesInheritedDescriptor) {
  LineFixture line(Kind::kSocketFd, false);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  SendText("bye");
  serial::Deinit(kPort);
  EXPECT_EQ(fcntl(line.door_fd(), F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(ReadPeer(line.peer(), 10), "bye");  // then end of file
  EXPECT_EQ(serial::Status(kPort), 0);
}

// The board's own TCP socket (fd:N, stdio) gets keepalive and a user timeout for the call and
// keeps its options afterwards: put back when the line closes, or at the end of the process
// (Restore) when it never did.
struct TcpOptions {
  int keepalive, idle, interval, count;
  unsigned int user_timeout;
  bool operator==(const TcpOptions&) const = default;
};

TcpOptions OptionsOf(int fd) {
  TcpOptions o{};
  socklen_t len = sizeof(int);
  getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &o.keepalive, &len);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &o.idle, &len);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &o.interval, &len);
  getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &o.count, &len);
  getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &o.user_timeout, &len);
  return o;
}

void SetOptions(int fd, const TcpOptions& o) {
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &o.keepalive, sizeof o.keepalive);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &o.idle, sizeof o.idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &o.interval, sizeof o.interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &o.count, sizeof o.count);
  setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &o.user_timeout, sizeof o.user_timeout);
}

TEST(SerialLine, AnInheritedTcpSocketKeepsItsOptions) {
  const TcpOptions kCall = {1, 30, 10, 6, 90000};
  for (const TcpOptions& board : {TcpOptions{0, 500, 7, 3, 1234}, TcpOptions{1, 45, 5, 2, 0}}) {
    for (const bool deinit : {true, false}) {
      ClearLineVariables();
      int port = 0;
      const int listener = Listener(&port);
      ASSERT_GE(listener, 0);
      const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      const int door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      const int board_copy = dup(door);  // the board's own descriptor of the same socket
      SetOptions(door, board);
      ASSERT_EQ(OptionsOf(door), board);
      setenv("FOSSIL_COM1", ("telnet:fd:" + std::to_string(door)).c_str(), 1);
      ASSERT_EQ(serial::Init(kPort), plat::kSerialSignature);
      EXPECT_EQ(OptionsOf(board_copy), kCall);
      if (deinit) {
        serial::Deinit(kPort);
      } else {
        serial::Restore();  // the end of the process, the line still open
        EXPECT_EQ(OptionsOf(board_copy), board);
        serial::Restore();  // again, as the exit chain may
        serial::Deinit(kPort);
      }
      EXPECT_EQ(OptionsOf(board_copy), board) << (deinit ? "closed" : "restored");
      for (int fd : {board_copy, caller, listener}) close(fd);
      unsetenv("FOSSIL_COM1");
    }
  }
}

TEST(SerialLine, InitAgainKeepsTheOpenLine) {
  LineFixture line(Kind::kSocketFd, true);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  ASSERT_EQ(serial::Init(kPort), plat::kSerialSignature);
  SendText("q");
  serial::Flush(kPort);
  EXPECT_EQ(ReadPeer(line.peer(), kNegotiation.size() + 2, 200), kNegotiation + "q");
  EXPECT_GE(fcntl(line.door_fd(), F_GETFD), 0);
}

TEST(SerialLine, InfoNamesTheDriver) {
  LineFixture line(Kind::kTcp, true);
  ASSERT_EQ(line.Open(), plat::kSerialSignature);
  plat::SerialInfo info = serial::Info(kPort);
  EXPECT_EQ(info.spec_version, 5);
  EXPECT_NE(info.ident.find("Quillscan"), std::string::npos);
  EXPECT_NE(info.ident.find("telnet"), std::string::npos);
  EXPECT_LE(info.ident.size(), 71u);  // fits the status row after " Driver: "
}

struct UnservedCase {
  const char* value;   // "unset" for none; PORT is a closed port
  const char* reason;  // what the sysop is told
};

class UnservedTest : public ::testing::TestWithParam<UnservedCase> {};

// No driver answers for a port that is not mapped or cannot be opened; the line then takes
// output to nowhere, gives no keys and shows no carrier, without waiting; the sysop is told why,
// with the setting as it was written.
TEST_P(UnservedTest, InitDoesNotAnswer) {
  ClearLineVariables();
  int port = 0;
  int closed = Listener(&port);
  close(closed);  // nothing listens there any more
  std::string value = GetParam().value;
  if (value.find("PORT") != std::string::npos) {
    value.replace(value.find("PORT"), 4, std::to_string(port));
  }
  const bool unset = value == "unset";
  if (!unset) setenv("FOSSIL_COM1", value.c_str(), 1);
  setenv("FOSSIL_COM2", "stdio", 1);  // another port's line is not this one

  auto start = Clock::now();
  EXPECT_EQ(serial::Init(kPort), 0);
  EXPECT_EQ(serial::InitFailure(), unset ? std::string(GetParam().reason)
                                         : "FOSSIL_COM1=" + value + ": " + GetParam().reason);
  EXPECT_EQ(serial::InitFailureReason(), unset ? "not set" : GetParam().reason);
  SendText(std::string(20000, 'x'));
  serial::Flush(kPort);
  EXPECT_EQ(serial::Status(kPort), 0);
  EXPECT_EQ(serial::Receive(kPort), 0);
  EXPECT_EQ(serial::PollFd(), -1);
  EXPECT_FALSE(serial::InputBuffered());
  serial::Deinit(kPort);
  EXPECT_LT(Clock::now() - start, 2s);
  ClearLineVariables();
}

constexpr char kNoEntry[] = "No such file or directory";
constexpr char kNotLine[] = "not a socket, terminal, pipe or character device";

INSTANTIATE_TEST_SUITE_P(
    Values, UnservedTest,
    ::testing::Values(
        UnservedCase{"unset", "FOSSIL_COM1 is not set"}, UnservedCase{"", "unknown form"},
        UnservedCase{"/nonexistent/ttyS9", kNoEntry}, UnservedCase{"fd:987", "Bad file descriptor"},
        UnservedCase{"fd:x", "not a descriptor number"},
        UnservedCase{"fd:", "not a descriptor number"},
        UnservedCase{"tcp:127.0.0.1:PORT", "Connection refused"},
        UnservedCase{"tcp:nohost", "not HOST:PORT"},
        UnservedCase{"tcp:127.0.0.1:notaport", "port notaport is not a number"},
        UnservedCase{"tcp:127.0.0.1:99999", "port 99999 is not in 1-65535"},
        UnservedCase{"telnet:tcp:127.0.0.1:0", "port 0 is not in 1-65535"},
        UnservedCase{"telnet:/nonexistent/tty", kNoEntry}, UnservedCase{"telnet:", "unknown form"},
        UnservedCase{"ttyS0", "unknown form"}, UnservedCase{"/dev/null/x", "Not a directory"},
        UnservedCase{"/tmp", kNotLine}),
    [](const auto& info) { return case_names::Join(info.param.value); });

}  // namespace
