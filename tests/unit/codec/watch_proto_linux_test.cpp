// The watch socket's messages: frames that carry only what changed, the stream split into
// messages however it arrives, and what a watcher's messages ask of the door.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/watch_proto.h"

namespace plat::linux_platform {
namespace {

struct Screen {
  Cell cells[kScreenRows * kScreenCols];
  Screen() {
    for (int i = 0; i < kScreenRows * kScreenCols; ++i)
      cells[i] = Cell{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i / 3)};
  }
};

bool SameCells(const Cell* a, const Cell* b) {
  for (int i = 0; i < kScreenRows * kScreenCols; ++i)
    if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
  return true;
}

// Every message of a stream, fed in pieces of the given size.
std::vector<std::pair<uint8_t, std::string>> Split(const std::string& stream, size_t piece) {
  WatchDecoder d;
  std::vector<std::pair<uint8_t, std::string>> out;
  uint8_t type = 0;
  std::string p;
  for (size_t at = 0; at < stream.size(); at += piece) {
    std::string_view bytes = std::string_view(stream).substr(at, piece);
    for (bool more = WatchNext(&d, bytes, &type, &p); more; more = WatchNext(&d, {}, &type, &p))
      out.emplace_back(type, p);
  }
  return out;
}

TEST(WatchFrame, FirstFrameIsFullLaterOnesOnlyTheChangedRows) {
  Screen screen;
  WatchView sent, shown;
  std::string msg;
  ASSERT_TRUE(WatchEncodeFrame(screen.cells, 5, 7, true, &sent, &msg));
  EXPECT_EQ(msg.size(), kWatchHeader + 3 + 25 * 161);
  auto messages = Split(msg, msg.size());
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(WatchApplyFrame(messages[0].second, &shown));
  EXPECT_TRUE(SameCells(shown.cells, screen.cells));

  msg.clear();
  EXPECT_FALSE(WatchEncodeFrame(screen.cells, 5, 7, true, &sent, &msg));  // nothing new
  EXPECT_TRUE(msg.empty());
  ASSERT_TRUE(WatchEncodeFrame(screen.cells, 6, 7, false, &sent, &msg));  // the cursor only
  EXPECT_EQ(msg.size(), kWatchHeader + 3);

  screen.cells[0].ch = 'x';
  screen.cells[24 * kScreenCols + 79].attr = 0x1E;
  msg.clear();
  ASSERT_TRUE(WatchEncodeFrame(screen.cells, 1, 25, true, &sent, &msg));
  EXPECT_EQ(msg.size(), kWatchHeader + 3 + 2 * 161);
  ASSERT_TRUE(WatchApplyFrame(Split(msg, 1)[0].second, &shown));
  EXPECT_TRUE(SameCells(shown.cells, screen.cells));
  EXPECT_EQ(shown.col, 1);
  EXPECT_EQ(shown.row, 25);
  EXPECT_TRUE(shown.cursor_on);
}

TEST(WatchFrame, MalformedPayloadsAreRefused) {
  WatchView view;
  std::string row(1 + 160, 'a');
  for (std::string bad : {std::string("\1\1"), std::string("\1\1\1") + row.substr(1),
                          std::string("\1\1\1") + '\0' + row.substr(1),
                          std::string("\1\1\1") + '\x1a' + row.substr(1)})
    EXPECT_FALSE(WatchApplyFrame(bad, &view)) << bad.size();
}

TEST(WatchStream, MessagesComeOutWholeHoweverTheBytesArrive) {
  std::string stream;
  WatchEncode(kWatchKeys, "abc", &stream);
  WatchEncode(kWatchBreak, {}, &stream);
  WatchEncode(kWatchKeys, std::string(3000, 'k'), &stream);
  for (size_t piece : {1u, 2u, 3u, 7u, 4096u}) {
    auto m = Split(stream, piece);
    ASSERT_EQ(m.size(), 3u) << piece;
    EXPECT_EQ(m[0], std::make_pair(uint8_t{kWatchKeys}, std::string("abc")));
    EXPECT_EQ(m[1], std::make_pair(uint8_t{kWatchBreak}, std::string()));
    EXPECT_EQ(m[2].second.size(), 3000u);
  }
}

TEST(WatchStatusMessage, RoundTrip) {
  WatchStatus in{12, "Jane Doe", -75, 3601, "My Board", "/srv/bbs/tg"};
  std::string msg;
  WatchEncodeStatus(in, &msg);
  const size_t status_size = msg.size();
  WatchEncodeBoard(in, &msg);
  WatchStatus out;
  auto parts = Split(msg, 5);
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(WatchDecodeStatus(parts[0].second, &out));
  EXPECT_EQ(out.node, 12);
  EXPECT_EQ(out.caller, "Jane Doe");
  EXPECT_EQ(out.seconds_left, -75);
  EXPECT_EQ(out.idle_seconds, 3601);
  EXPECT_EQ(status_size, 3u + 9u + 8u);  // the status alone, as doors always sent it
  EXPECT_EQ(parts[1].first, kWatchBoard);
  ASSERT_TRUE(WatchDecodeBoard(parts[1].second, &out));
  EXPECT_EQ(out.board, "My Board");
  EXPECT_EQ(out.board_dir, "/srv/bbs/tg");
  EXPECT_FALSE(WatchDecodeStatus("short", &out));
  EXPECT_FALSE(WatchDecodeBoard("no zero byte", &out));
}

struct RequestCase {
  const char* name;
  std::string stream;
  bool attach, query, brk, bad;
  size_t keys;
};

std::string Msg(uint8_t type, std::string_view payload) {
  std::string m;
  WatchEncode(type, payload, &m);
  return m;
}

TEST(WatchRequests, WhatAWatcherAsks) {
  const std::string v(1, static_cast<char>(kWatchVersion));
  const std::string keys = Msg(kWatchKeys, std::string(kWatchMaxPayload, 'k'));
  const RequestCase cases[] = {
      {"attach", Msg(kWatchAttach, v), true, false, false, false, 0},
      {"query", Msg(kWatchQuery, v), false, true, false, false, 0},
      {"other version", Msg(kWatchAttach, "\x7f"), false, false, false, true, 0},
      {"no version", Msg(kWatchQuery, ""), false, false, false, true, 0},
      {"keys and break", Msg(kWatchKeys, "ab") + Msg(kWatchBreak, ""), false, false, true, false,
       2},
      {"keys bounded", keys + keys, false, false, false, false, kWatchMaxKeys},
      {"unknown type", Msg('z', "123") + Msg(kWatchKeys, "x"), false, false, false, false, 1},
      {"length too large", std::string("K\xff\xff") + "abc", false, false, false, true, 0},
  };
  for (const RequestCase& c : cases) {
    WatchDecoder d;
    WatchRequests r;
    WatchReadRequests(&d, c.stream, &r);
    EXPECT_EQ(r.attach, c.attach) << c.name;
    EXPECT_EQ(r.query, c.query) << c.name;
    EXPECT_EQ(r.brk, c.brk) << c.name;
    EXPECT_EQ(r.bad, c.bad) << c.name;
    EXPECT_EQ(r.keys.size(), c.keys) << c.name;
  }
}

}  // namespace
}  // namespace plat::linux_platform
