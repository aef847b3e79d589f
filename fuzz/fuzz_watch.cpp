// Any bytes a watcher sends on the watch socket, through the door's decoder of them: fed in
// pieces (so that messages split across reads), and checked against the same bytes fed whole.
// The door keeps a bounded number of keys and a bounded partial message; a stream that breaks
// stays broken. Every payload is also tried as a screen frame, as a watcher reads them.
//
// Input: a piece size (0 for one piece), then the watcher's bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/watch_proto.h"
#include "fuzz/common.h"

using namespace plat::linux_platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] == 0 ? size : data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  WatchDecoder whole;
  WatchRequests all;
  WatchReadRequests(&whole, bytes, &all);

  WatchDecoder d;
  WatchRequests parts;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    WatchReadRequests(&d, bytes.substr(at, piece), &parts);
    fuzz::Check(d.held.size() < kWatchHeader + kWatchMaxPayload + piece, "held is bounded");
    fuzz::Check(parts.keys.size() <= kWatchMaxKeys, "keys are bounded");
  }
  fuzz::Check(parts.keys == all.keys, "keys do not depend on how the bytes arrive");
  fuzz::Check(parts.attach == all.attach && parts.query == all.query && parts.brk == all.brk &&
                  parts.bad == all.bad,
              "requests do not depend on how the bytes arrive");
  fuzz::Check(d.broken == whole.broken && d.held == whole.held, "the same rest is held");

  WatchDecoder frames;
  uint8_t type = 0;
  std::string payload;
  WatchView view;
  for (bool more = WatchNext(&frames, bytes, &type, &payload); more;
       more = WatchNext(&frames, {}, &type, &payload)) {
    if (WatchApplyFrame(payload, &view))
      fuzz::Check(view.valid && payload.size() >= 3, "a frame applied has its cursor");
    WatchStatus st;
    if (WatchDecodeStatus(payload, &st)) fuzz::Check(st.node >= 0 && st.node <= 255, "a node");
    if (WatchDecodeBoard(payload, &st)) {
      std::string again;
      WatchEncodeBoard(st, &again);
      fuzz::Check(st.board.find('\0') == std::string::npos &&
                      (st.board.size() > 255 || st.board_dir.size() > 255 ||
                       again.substr(kWatchHeader) == payload),
                  "a board's name and directory encode back to what was read");
    }
  }
  return 0;
}
