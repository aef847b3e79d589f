// The messages of the watch socket, between a running door and a sysop's watcher: a byte of
// type, two bytes of payload length (little-endian), the payload. Pure encoding and decoding,
// no I/O: the door side (watch_server.cpp) and the watcher (watcher/) do the I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/screen_cell.h"

namespace plat::linux_platform {

constexpr uint8_t kWatchVersion = 1;
constexpr size_t kWatchHeader = 3;
constexpr size_t kWatchMaxPayload = 4096;  // a full frame is 3 + 25 * 161 bytes
constexpr size_t kWatchMaxKeys = 4096;     // keys a door keeps from its watchers, at most

enum WatchType : uint8_t {
  // From a watcher.
  kWatchAttach = 'A',  // version: send frames from now on
  kWatchQuery = 'Q',   // version: answer with the status, then nothing more
  kWatchKeys = 'K',    // local keys in the PC's form (0 and the scan code for an extended key)
  kWatchBreak = 'C',   // Ctrl-Break
  // From the door.
  kWatchFrame = 'F',    // cursor column, row, shown; then rows: row number (1..25), 80 cells
  kWatchStatus = 'S',   // node, seconds left, idle seconds (32-bit signed), caller's name
  kWatchBye = 'B',      // the call ended
  kWatchRefused = 'R',  // why the door does not serve this watcher (text)
  kWatchBoard = 'N',    // after the status: the board's name, a zero byte, its directory
};

// What a watcher knows of the door's screen.
struct WatchView {
  Cell cells[kScreenRows * kScreenCols];
  int col = 1, row = 1;
  bool cursor_on = true;
  bool valid = false;  // false: nothing was sent yet, the next frame is a full one
};

struct WatchStatus {
  int node = 0;
  std::string caller;
  int32_t seconds_left = 0;
  int32_t idle_seconds = 0;
  // Sent in a kWatchBoard message of their own: the board's name (code page 437) and its
  // directory on this host.
  std::string board;
  std::string board_dir;
};

// Appends one message; the payload is cut to kWatchMaxPayload.
void WatchEncode(uint8_t type, std::string_view payload, std::string* out);

// A frame that brings *view to the cells and the cursor given: only the rows that differ
// (every row when the view is not valid). Returns false, and appends nothing, when the view
// already shows them. Updates *view.
bool WatchEncodeFrame(const Cell* cells, int col, int row, bool cursor_on, WatchView* view,
                      std::string* out);
// Applies a frame's payload to *view; false (the view unchanged or partly updated) when the
// payload is malformed.
bool WatchApplyFrame(std::string_view payload, WatchView* view);

void WatchEncodeStatus(const WatchStatus& s, std::string* out);
bool WatchDecodeStatus(std::string_view payload, WatchStatus* s);
// The board and its directory of a status (kWatchBoard), each cut to 255 bytes.
void WatchEncodeBoard(const WatchStatus& s, std::string* out);
bool WatchDecodeBoard(std::string_view payload, WatchStatus* s);

// Splits a byte stream into messages. The stream is broken for good once a length exceeds
// kWatchMaxPayload.
struct WatchDecoder {
  std::string held;  // an incomplete message
  bool broken = false;
};
// Takes the next complete message out of held after feeding bytes (pass an empty view for
// the further messages). False when there is none (yet) or the stream is broken.
bool WatchNext(WatchDecoder* d, std::string_view bytes, uint8_t* type, std::string* payload);

// What the messages of a watcher ask of the door.
struct WatchRequests {
  bool attach = false, query = false, brk = false;
  bool bad = false;  // a broken stream or a version we do not speak: drop the watcher
  std::string keys;  // at most kWatchMaxKeys
};
// Decodes bytes read from a watcher and adds what they ask to *r.
void WatchReadRequests(WatchDecoder* d, std::string_view bytes, WatchRequests* r);

}  // namespace plat::linux_platform
