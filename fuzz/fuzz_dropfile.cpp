// Any bytes as a text file and as each of the board's drop files (DORINFO1.DEF, DOOR32.SYS,
// DOOR.SYS): the text reader gives the lines a plain reading of the bytes gives, each cut to
// its first 255 characters, from a buffer that never grows with a line; reading the drop files
// must not crash, and every value must come out of the lines where the format puts it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_state.h"
#include "door/dropfile.h"
#include "fuzz/common.h"
#include "platform/dosfile.h"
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

// Every line of a text file, read the plain way: the text ends at the first Ctrl-Z; lines end
// in LF, a CR just before it belongs to the line end, and so does a CR that ends the last line;
// each line keeps its first 255 characters.
std::vector<std::string> TextLines(std::string_view text) {
  text = text.substr(0, text.find('\x1a'));
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line.substr(0, kLineMax));
    at = end + 1;
  }
  return lines;
}

// The text reader on the bytes as a file: the lines it gives, and its buffer bounded by two
// reads' worth whatever the length of a line.
void CheckTextReader(std::string_view text) {
  fuzz::WriteScratchFile("TEXT.TXT", text);
  plat::TextFile file;
  fuzz::Check(plat::TextOpen(&file, fuzz::ScratchDir() + "TEXT.TXT", plat::kModeReadOnly) == 0,
              "the text file opens");
  const std::vector<std::string> want = TextLines(text);
  size_t got = 0;
  while (!plat::TextEof(&file)) {
    std::string line;
    fuzz::Check(plat::TextReadLine(&file, &line) == 0, "a line of a readable file reads");
    fuzz::Check(got < want.size(), "no more lines than the text holds");
    fuzz::Check(line == want[got], "each line is the text's line, cut to 255 characters");
    fuzz::Check(file.buf.size() <= 8192, "the reader's buffer never grows with a line");
    ++got;
  }
  fuzz::Check(got == want.size(), "every line of the text is read");
  std::string past = "junk";
  fuzz::Check(plat::TextReadLine(&file, &past) == 0 && past.empty(),
              "reading on past the end gives empty lines");
  fuzz::Check(plat::TextClose(&file) == 0, "the text file closes");
}

// The other boards' drop files: whatever they hold, they are closed after reading; a file
// with too few lines or no known line is the drop-file error, and the caller's name is the
// line the format puts it on without blanks around it, cut to 35 characters; a refused file
// says why.
void CheckOtherDropFiles(std::string_view text) {
  const std::vector<std::string> lines = TextLines(text);
  struct Reader {
    const char* name;
    void (*read)(std::string_view dir);
    size_t need;       // the lines the file must have
    size_t name_line;  // the caller's name (1-based)
  } readers[] = {{kDoor32Name, ReadDoor32, 11, 6}, {kDoorSysName, ReadDoorSys, 20, 10}};
  for (const Reader& r : readers) {
    sim::Reset();
    DoorStateSetDefaults();
    fuzz::WriteScratchFile(r.name, text);
    try {
      r.read(fuzz::ScratchDir());
    } catch (const sim::Exited&) {
      fuzz::CloseScratchFiles();
      fuzz::RemoveScratchFile(r.name);
      continue;
    }
    fuzz::RemoveScratchFile(r.name);
    const DoorStateRecord& d = DoorState;
    fuzz::Check(fuzz::CloseScratchFiles() == 0, "the drop file is closed after reading");
    if (lines.size() < r.need)
      fuzz::Check(d.DoorError == kDoorDropFile, "a short file is an error");
    if (d.DoorError != kDoorOk) {
      fuzz::Check(!DropFileProblem().empty(), "a refused file says why");
      continue;
    }
    std::string_view name = lines[r.name_line - 1];
    const size_t first = name.find_first_not_of(" \t");
    name = first == std::string_view::npos ? std::string_view() : name.substr(first);
    name = name.substr(0, name.find_last_not_of(" \t") + 1);
    fuzz::Check(d.UserName.view() == name.substr(0, kFieldMax),
                "the caller's name is its line's first 35 characters, blanks around it left out");
  }
}

// The text without blanks and tabs around it.
std::string_view Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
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
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sim::Reset();
  CheckTextReader(bytes);
  CheckOtherDropFiles(bytes);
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
  fuzz::Check(fuzz::CloseScratchFiles() == 0, "the drop file is closed after reading");
  std::vector<std::string> lines;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool plain = PlainLines(text, &lines);
  if (d.DoorError != kDoorOk) {
    // Only a number line (graphics, security, minutes) that holds no number refuses the file.
    fuzz::Check(d.DoorError == kDoorDropFile && !DropFileProblem().empty(),
                "a refused drop file says why");
    if (plain) {
      int64_t v = 0;
      bool word = false;
      for (size_t i = 9; i < 12; ++i)
        word = word || (!Trimmed(lines[i]).empty() && !SimpleNumber(Trimmed(lines[i]), &v));
      fuzz::Check(word, "a file is refused only for a number line that holds something else");
    }
    return 0;
  }
  fuzz::Check(d.BbsName.size() <= kFieldMax, "BbsName holds at most 35 characters");
  fuzz::Check(d.UserName.size() <= kFieldMax, "UserName holds at most 35 characters");
  fuzz::Check(d.UserHandle.view() == d.UserName.view(), "UserHandle is UserName");
  fuzz::Check(d.ComPort >= 0 && d.ComPort <= 9, "ComPort is one digit's value");

  if (plain) {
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
    if (SimpleNumber(Trimmed(lines[9]), &v))
      fuzz::Check(d.GraphicsMode == static_cast<uint8_t>(v), "GraphicsMode is line 10's low byte");
    if (SimpleNumber(Trimmed(lines[10]), &v))
      fuzz::Check(d.SecurityLevel == v, "SecurityLevel is line 11's number");
    // Beyond the 32-bit range the product is either wrapped or held at the top; both are
    // readings of "32-bit arithmetic", and the door caps the time left later anyway.
    if (SimpleNumber(Trimmed(lines[11]), &v)) {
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
