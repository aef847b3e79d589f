#include "watcher/node_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "watcher/survey.h"
#include "watcher/text.h"

namespace watcher {

namespace {

std::string MinSec(int32_t seconds) {
  // Widened to 64 bits so that even the lowest int32_t can be negated. The sign is printed apart,
  // since -5 / 60 is 0 and would lose it: -5 becomes -0:05 and -75 becomes -1:15.
  int64_t s = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld", seconds < 0 ? "-" : "",
                static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

constexpr size_t kListWidth = 80;  // a row fits a terminal of 80 columns

// Columns of UTF-8 text: one a character.
size_t Columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

// The text in at most width columns: cut in the middle, where "..." stands for what is left out
// (a board's name and the end of its directory stay).
std::string Fit(const std::string& text, size_t width) {
  if (Columns(text) <= width || width < 5) return text;
  std::vector<std::string> chars;
  for (char c : text) {
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80 || chars.empty()) chars.emplace_back();
    chars.back() += c;
  }
  const size_t head = (width - 3) / 2, tail = width - 3 - head;
  std::string out;
  for (size_t i = 0; i < head; ++i) out += chars[i];
  out += "...";
  for (size_t i = chars.size() - tail; i < chars.size(); ++i) out += chars[i];
  return out;
}

}  // namespace

int NodeList() {
  Survey survey = AskNodes(-1);
  std::vector<const FoundNode*> up;
  for (const FoundNode& f : survey.found) {
    if (f.state == FoundNode::State::kAnswered) up.push_back(&f);
    if (f.state == FoundNode::State::kRefused)
      survey.notes.push_back(f.Shown() + " refused: " + f.why);
    if (f.state == FoundNode::State::kProblem) survey.notes.push_back(f.why);
  }
  if (up.empty()) {
    std::printf("No node is running.\n");
  } else {
    struct Row {
      std::string node, caller, left, idle, board;
    };
    std::vector<Row> rows = {{"Node", "Caller", "Time left", "Idle", "Board"}};
    for (const FoundNode* f : up) {
      // A node number found more than once, or a node of another user than its board's: each
      // with its owner.
      const bool twice = std::count_if(up.begin(), up.end(),
                                       [&](const FoundNode* o) { return o->node == f->node; }) > 1;
      const bool owner = twice || !OfItsBoard(*f);
      rows.push_back({std::to_string(f->node), Utf8(f->status.caller),
                      MinSec(f->status.seconds_left), MinSec(f->status.idle_seconds),
                      FoundLabel(*f, owner)});
    }
    // Each column as wide as its longest text; two blanks between them where every row then
    // fits, else one; a board's text that still does not fit is cut in the middle.
    size_t width[4] = {0, 0, 0, 0}, board = 0;
    for (const Row& r : rows) {
      const std::string* cells[4] = {&r.node, &r.caller, &r.left, &r.idle};
      for (int i = 0; i < 4; ++i) width[i] = std::max(width[i], Columns(*cells[i]));
      board = std::max(board, Columns(r.board));
    }
    const size_t fixed = width[0] + width[1] + width[2] + width[3];
    const size_t gap = fixed + 4 * 2 + board <= kListWidth ? 2 : 1;
    const size_t room = kListWidth - std::min(kListWidth - 5, fixed + 4 * gap);
    auto pad = [](const std::string& text, size_t w, bool right) {
      const std::string fill(w - std::min(w, Columns(text)), ' ');
      return right ? fill + text : text + fill;
    };
    const std::string blank(gap, ' ');
    for (const Row& r : rows)
      std::printf("%s\n", (pad(r.node, width[0], &r != &rows[0]) + blank +
                           pad(r.caller, width[1], false) + blank + pad(r.left, width[2], true) +
                           blank + pad(r.idle, width[3], true) + blank + Fit(r.board, room))
                              .c_str());
  }
  std::fflush(stdout);
  for (const std::string& note : survey.notes) std::fprintf(stderr, "qscan: %s\n", note.c_str());
  return 0;
}

}  // namespace watcher
