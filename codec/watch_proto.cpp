#include "codec/watch_proto.h"

#include <algorithm>
#include <cstring>

namespace plat::linux_platform {

namespace {

constexpr size_t kRowBytes = 1 + 2 * kScreenCols;

void Put32(int32_t v, std::string* out) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

int32_t Get32(std::string_view p) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<uint8_t>(p[static_cast<size_t>(i)]);
  return static_cast<int32_t>(u);
}

bool SameRow(const Cell* a, const Cell* b) {
  for (int c = 0; c < kScreenCols; ++c)
    if (a[c].ch != b[c].ch || a[c].attr != b[c].attr) return false;
  return true;
}

}  // namespace

void WatchEncode(uint8_t type, std::string_view payload, std::string* out) {
  payload = payload.substr(0, kWatchMaxPayload);
  out->push_back(static_cast<char>(type));
  out->push_back(static_cast<char>(payload.size() & 0xFF));
  out->push_back(static_cast<char>(payload.size() >> 8));
  out->append(payload);
}

bool WatchEncodeFrame(const Cell* cells, int col, int row, bool cursor_on, WatchView* view,
                      std::string* out) {
  std::string p;
  p.push_back(static_cast<char>(std::clamp(col, 0, 255)));
  p.push_back(static_cast<char>(std::clamp(row, 0, 255)));
  p.push_back(static_cast<char>(cursor_on ? 1 : 0));
  for (int r = 0; r < kScreenRows; ++r) {
    const Cell* line = cells + r * kScreenCols;
    Cell* shown = view->cells + r * kScreenCols;
    if (view->valid && SameRow(line, shown)) continue;
    p.push_back(static_cast<char>(r + 1));
    for (int c = 0; c < kScreenCols; ++c) {
      p.push_back(static_cast<char>(line[c].ch));
      p.push_back(static_cast<char>(line[c].attr));
    }
    std::copy(line, line + kScreenCols, shown);
  }
  const bool cursor_same = view->col == col && view->row == row && view->cursor_on == cursor_on;
  if (view->valid && p.size() == 3 && cursor_same) return false;
  view->col = col;
  view->row = row;
  view->cursor_on = cursor_on;
  view->valid = true;
  WatchEncode(kWatchFrame, p, out);
  return true;
}

bool WatchApplyFrame(std::string_view p, WatchView* view) {
  if (p.size() < 3 || (p.size() - 3) % kRowBytes != 0) return false;
  for (size_t at = 3; at < p.size(); at += kRowBytes) {
    int r = static_cast<uint8_t>(p[at]);
    if (r < 1 || r > kScreenRows) return false;
    Cell* line = view->cells + (r - 1) * kScreenCols;
    for (int c = 0; c < kScreenCols; ++c) {
      line[c].ch = static_cast<uint8_t>(p[at + 1 + 2 * static_cast<size_t>(c)]);
      line[c].attr = static_cast<uint8_t>(p[at + 2 + 2 * static_cast<size_t>(c)]);
    }
  }
  view->col = static_cast<uint8_t>(p[0]);
  view->row = static_cast<uint8_t>(p[1]);
  view->cursor_on = p[2] != 0;
  view->valid = true;
  return true;
}

void WatchEncodeStatus(const WatchStatus& s, std::string* out) {
  std::string p;
  p.push_back(static_cast<char>(std::clamp(s.node, 0, 255)));
  Put32(s.seconds_left, &p);
  Put32(s.idle_seconds, &p);
  p += s.caller.substr(0, 255);
  WatchEncode(kWatchStatus, p, out);
}

bool WatchDecodeStatus(std::string_view p, WatchStatus* s) {
  if (p.size() < 9) return false;
  s->node = static_cast<uint8_t>(p[0]);
  s->seconds_left = Get32(p.substr(1));
  s->idle_seconds = Get32(p.substr(5));
  s->caller = std::string(p.substr(9));
  return true;
}

void WatchEncodeBoard(const WatchStatus& s, std::string* out) {
  std::string p = s.board.substr(0, 255);
  p.push_back('\0');
  p += s.board_dir.substr(0, 255);
  WatchEncode(kWatchBoard, p, out);
}

bool WatchDecodeBoard(std::string_view p, WatchStatus* s) {
  const size_t zero = p.find('\0');
  if (zero == std::string_view::npos) return false;
  s->board = std::string(p.substr(0, zero));
  s->board_dir = std::string(p.substr(zero + 1));
  return true;
}

bool WatchNext(WatchDecoder* d, std::string_view bytes, uint8_t* type, std::string* payload) {
  if (d->broken) return false;
  d->held.append(bytes);
  if (d->held.size() < kWatchHeader) return false;
  const size_t len = static_cast<uint8_t>(d->held[1]) |
                     (static_cast<size_t>(static_cast<uint8_t>(d->held[2])) << 8);
  if (len > kWatchMaxPayload) {
    d->broken = true;
    d->held.clear();
    return false;
  }
  if (d->held.size() < kWatchHeader + len) return false;
  *type = static_cast<uint8_t>(d->held[0]);
  payload->assign(d->held, kWatchHeader, len);
  d->held.erase(0, kWatchHeader + len);
  return true;
}

void WatchReadRequests(WatchDecoder* d, std::string_view bytes, WatchRequests* r) {
  uint8_t type = 0;
  std::string p;
  for (bool more = WatchNext(d, bytes, &type, &p); more; more = WatchNext(d, {}, &type, &p)) {
    switch (type) {
      case kWatchAttach:
      case kWatchQuery:
        if (p.empty() || static_cast<uint8_t>(p[0]) != kWatchVersion) {
          r->bad = true;
        } else {
          (type == kWatchAttach ? r->attach : r->query) = true;
        }
        break;
      case kWatchKeys:
        r->keys.append(p, 0, kWatchMaxKeys - std::min(r->keys.size(), kWatchMaxKeys));
        break;
      case kWatchBreak:
        r->brk = true;
        break;
      default:
        break;  // a later watcher's message that this door does not know: ignored
    }
  }
  if (d->broken) r->bad = true;
}

}  // namespace plat::linux_platform
