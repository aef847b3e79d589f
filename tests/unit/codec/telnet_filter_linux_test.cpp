// The telnet filter on its own: bytes in, the door's data and the caller's replies out through
// the callback, with all of its state in the filter passed in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/telnet_filter.h"

namespace {

using plat::telnet::Event;
using plat::telnet::Filter;

struct Out {
  std::string data;  // for the door
  std::string sent;  // for the caller
};

void Collect(Event event, const uint8_t* bytes, size_t len, void* user) {
  auto* out = static_cast<Out*>(user);
  (event == Event::kData ? out->data : out->sent).append(reinterpret_cast<const char*>(bytes), len);
}

const std::string kNegotiation = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";  // WILL ECHO/SGA, DO SGA

std::string Iac(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// A caller's stream with commands, a subnegotiation carrying an escaped 0xFF, a doubled 0xFF in
// the data and a CR NUL, and the door's data that it holds.
const std::string kStream = "a" + Iac({255, 250, 24, 0}) + "xterm" + Iac({255, 255, 255, 240}) +
                            "b" + Iac({255, 255}) + std::string("\r\0c\r\n", 5);
const std::string kData = "ab\xff\rc\r\n";

TEST(TelnetFilterTest, NegotiatesAtStartAndEscapesWhatIsSent) {
  Filter f;
  Out out;
  ASSERT_TRUE(plat::telnet::TelnetFilterInit(&f, Collect, &out));
  EXPECT_EQ(out.sent, kNegotiation);
  const std::string text = "x\xffy";
  plat::telnet::TelnetFilterSend(&f, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(out.sent, kNegotiation + "x\xff\xffy");
  EXPECT_TRUE(out.data.empty());
  plat::telnet::TelnetFilterFree(&f);
}

// Two filters fed a byte at a time in turn each give what one filter gives for the whole
// stream at once: nothing of a filter's state lives outside it.
TEST(TelnetFilterTest, TwoFiltersFedInTurnByteByByteKeepTheirOwnState) {
  Filter whole, a, b;
  Out out_whole, out_a, out_b;
  ASSERT_TRUE(plat::telnet::TelnetFilterInit(&whole, Collect, &out_whole));
  ASSERT_TRUE(plat::telnet::TelnetFilterInit(&a, Collect, &out_a));
  ASSERT_TRUE(plat::telnet::TelnetFilterInit(&b, Collect, &out_b));
  const auto* bytes = reinterpret_cast<const uint8_t*>(kStream.data());
  plat::telnet::TelnetFilterRecv(&whole, bytes, kStream.size());
  const std::string other = "plain " + Iac({255, 250, 31}) + "zz";  // b ends inside an SB
  const auto* other_bytes = reinterpret_cast<const uint8_t*>(other.data());
  for (size_t i = 0; i < std::max(kStream.size(), other.size()); ++i) {
    if (i < kStream.size()) plat::telnet::TelnetFilterRecv(&a, bytes + i, 1);
    if (i < other.size()) plat::telnet::TelnetFilterRecv(&b, other_bytes + i, 1);
  }
  EXPECT_EQ(out_whole.data, kData);
  EXPECT_EQ(out_a.data, kData);
  EXPECT_EQ(out_a.sent, out_whole.sent);
  EXPECT_EQ(out_b.data, "plain ");
  for (Filter* f : {&whole, &a, &b}) plat::telnet::TelnetFilterFree(f);
}

// More than one read's worth at once: a long subnegotiation is dropped whole and the data
// around it comes through in order.
TEST(TelnetFilterTest, AStreamLongerThanAReadComesThroughInOrder) {
  std::string stream, expected;
  for (int i = 0; i < 3000; ++i) {
    stream += "0123456789";
    expected += "0123456789";
    if (i == 1500) stream += Iac({255, 250, 31}) + std::string(20000, 'x') + Iac({255, 240});
  }
  Filter f;
  Out out;
  ASSERT_TRUE(plat::telnet::TelnetFilterInit(&f, Collect, &out));
  plat::telnet::TelnetFilterRecv(&f, reinterpret_cast<const uint8_t*>(stream.data()),
                                 stream.size());
  EXPECT_EQ(out.data, expected);
  plat::telnet::TelnetFilterFree(&f);
}

}  // namespace
