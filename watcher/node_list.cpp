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
  int64_t s = seconds < 0 ? -static_cast<int64_t>(seconds) : seconds;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld", seconds < 0 ? "-" : "",
                static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return buf;
}

constexpr size_t kListWidth = 79;  // a row fits a terminal of 80 columns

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
      survey.notes.push_back(f.path + " refused: " + f.why);
    if (f.state == FoundNode::State::kProblem) survey.notes.push_back(f.why);
  }
  if (up.empty()) {
    std::printf("No node is running.\n");
  } else {
    // The caller's and the idle time's columns as wide as their longest text, the board's what
    // the row has left.
    size_t caller_width = Columns("Caller"), idle_width = Columns("Idle");
    for (const FoundNode* f : up) {
      caller_width = std::max(caller_width, Columns(Utf8(f->status.caller)));
      idle_width = std::max(idle_width, MinSec(f->status.idle_seconds).size());
    }
    const size_t used = 4 + 2 + caller_width + 1 + 9 + 1 + idle_width + 2;
    const size_t board_width = kListWidth - std::min(kListWidth - 5, used);
    auto padded = [&](const std::string& text) {
      return text + std::string(caller_width - Columns(text), ' ');
    };
    const int idle = static_cast<int>(idle_width);
    std::printf("Node  %s %9s %*s  %s\n", padded("Caller").c_str(), "Time left", idle, "Idle",
                "Board");
    for (const FoundNode* f : up) {
      // A node number found more than once: each with its owner.
      const bool twice = std::count_if(up.begin(), up.end(),
                                       [&](const FoundNode* o) { return o->node == f->node; }) > 1;
      std::printf("%4d  %s %9s %*s  %s\n", f->node, padded(Utf8(f->status.caller)).c_str(),
                  MinSec(f->status.seconds_left).c_str(), idle,
                  MinSec(f->status.idle_seconds).c_str(),
                  Fit(FoundLabel(*f, twice), board_width).c_str());
    }
  }
  std::fflush(stdout);
  for (const std::string& note : survey.notes) std::fprintf(stderr, "qscan: %s\n", note.c_str());
  return 0;
}

}  // namespace watcher
