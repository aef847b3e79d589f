// Any bytes as the board's DORINFO1.DEF: reading it must not crash, and every value must come
// out of the lines where the format puts it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_state.h"
#include "door/dropfile.h"
#include "fuzz/common.h"
#include "platform/sim/sim.h"

namespace {

constexpr size_t kLineMax = 255;
constexpr size_t kFieldMax = 35;

// The twelve lines as the board writes them: ended by CR LF or LF alone, each taken up to its
// first 255 characters, missing lines empty. Only inputs whose line ends are unambiguous are
// checked this closely (no CR other than before LF, no Ctrl-Z).
bool PlainLines(std::string_view text, std::vector<std::string>* lines) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1a') return false;
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
  }
  lines->clear();
  size_t at = 0;
  while (lines->size() < 12 && at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines->emplace_back(line.substr(0, kLineMax));
    at = end + 1;
  }
  lines->resize(12);
  return true;
}

// A bare run of 1 to 9 decimal digits: its value, which every reading of a number agrees on.
bool SimpleNumber(std::string_view s, int64_t* value) {
  if (s.empty() || s.size() > 9) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Reset();
  DoorStateSetDefaults();
  fuzz::WriteScratchFile("DORINFO1.DEF", data, size);
  try {
    ReadDorInfo(fuzz::ScratchDir());
  } catch (const sim::Exited&) {
    // A read error ends the program; nothing is read past that.
    fuzz::CloseScratchFiles();
    return 0;
  }
  const DoorStateRecord& d = DoorState;
  fuzz::Check(d.DoorError == kDoorOk, "a readable drop file leaves no door error");
  fuzz::Check(fuzz::CloseScratchFiles() == 0, "the drop file is closed after reading");
  fuzz::Check(d.BbsName.size() <= kFieldMax, "BbsName holds at most 35 characters");
  fuzz::Check(d.UserName.size() <= kFieldMax, "UserName holds at most 35 characters");
  fuzz::Check(d.UserHandle.view() == d.UserName.view(), "UserHandle is UserName");
  fuzz::Check(d.ComPort >= 0 && d.ComPort <= 9, "ComPort is one digit's value");

  std::vector<std::string> lines;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (PlainLines(text, &lines)) {
    fuzz::Check(d.BbsName.size() == std::min(kFieldMax, lines[0].size()),
                "BbsName is the first 35 characters of line 1");
    size_t first = std::min(kFieldMax, lines[6].size());
    size_t name = lines[7].empty() ? first : std::min(kFieldMax, first + 1 + lines[7].size());
    fuzz::Check(d.UserName.size() == name, "UserName is line 7, a space and line 8");
    const std::string& port = lines[3];
    int32_t digit = port.size() >= 4 && port[3] >= '0' && port[3] <= '9' ? port[3] - '0' : 0;
    fuzz::Check(d.ComPort == digit, "ComPort is the fourth character of line 4");

    int64_t v = 0;
    std::string speed = lines[4].substr(0, lines[4].find(' '));
    if (SimpleNumber(speed, &v)) fuzz::Check(d.BaudRate == v, "BaudRate is line 5's number");
    if (speed.empty()) fuzz::Check(d.BaudRate == 0, "an empty speed is a local call");
    if (SimpleNumber(lines[9], &v))
      fuzz::Check(d.GraphicsMode == static_cast<uint8_t>(v), "GraphicsMode is line 10's low byte");
    if (SimpleNumber(lines[10], &v))
      fuzz::Check(d.SecurityLevel == v, "SecurityLevel is line 11's number");
    // Beyond the 32-bit range the product is either wrapped or held at the top; both are
    // readings of "32-bit arithmetic", and the door caps the time left later anyway.
    if (SimpleNumber(lines[11], &v)) {
      const int64_t seconds = v * 60;
      if (seconds <= INT32_MAX)
        fuzz::Check(d.SecondsLeft == seconds, "SecondsLeft is line 12's minutes times 60");
      else
        fuzz::Check(d.SecondsLeft == INT32_MAX ||
                        d.SecondsLeft == static_cast<int32_t>(static_cast<uint32_t>(seconds)),
                    "SecondsLeft of a huge time left");
    }
  }
  return 0;
}
