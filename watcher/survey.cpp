#include "watcher/survey.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/linux/base/loop.h"
#include "watcher/text.h"

namespace watcher {

using namespace plat::linux_platform;

namespace {

constexpr int kRetryMs = 20;  // a listener whose queue is full is tried again this often
// Node sockets taken from one place at most: 16 boards of 256 nodes each.
constexpr size_t kMostInPlace = 4096;

// A connection under way to one node socket, a source of the loop while it lasts.
struct Asking {
  LoopSource source;
  FoundNode* found = nullptr;
  Reach reach;
  enum class Step { kWaiting, kAgain, kRead, kDone } step = Step::kDone;
  WatchDecoder in;
  bool answered = false;
  int64_t until = 0;
};

struct Asker {
  std::vector<Asking> asking;
  std::vector<std::deque<size_t>> waiting;  // of each place, the found nodes not asked yet
  std::vector<PlaceTally> tally;
  Survey* survey = nullptr;
  int at_once = 0;
};
Asker* g_asker = nullptr;

void Finish(Asking* a, FoundNode::State state, const std::string& why = {}) {
  LoopRemove(&a->source);
  ReachClose(&a->reach);
  a->step = Asking::Step::kDone;
  a->found->state = state;
  a->found->why = why;
  Asker* k = g_asker;
  const size_t at = a->found->place;
  PlaceTally& p = k->tally[at];
  --p.asking;
  --k->at_once;
  if (state == FoundNode::State::kAnswered || state == FoundNode::State::kRefused) ++p.answered;
  if (state == FoundNode::State::kProblem) ++p.silent;
  if (!PassOver(p)) return;
  for (size_t i : k->waiting[at]) k->survey->found[i].state = FoundNode::State::kPassedOver;
  k->survey->notes.push_back(
      Printable(k->survey->places[at].dir) + ": " + std::to_string(p.waiting) +
      " more sockets not asked: none of the first " + std::to_string(p.silent) + " asked answered");
  k->waiting[at].clear();
  p.waiting = 0;
}

// What the loop is to wait for next.
void Arm(Asking* a) {
  a->source.fd = a->reach.fd;
  a->source.want = 0;
  if (a->step == Asking::Step::kRead) a->source.want = kLoopIn;
  if (a->step == Asking::Step::kWaiting) a->source.want = kLoopOut;
  a->source.due =
      a->step == Asking::Step::kAgain ? std::min(a->until, MonotonicMs() + kRetryMs) : a->until;
}

// Where reaching the socket came to.
void Reached(Asking* a, ReachStep step) {
  switch (step) {
    case ReachStep::kConnected: {
      a->step = Asking::Step::kRead;
      const std::string hello = Hello(kWatchQuery);
      // A server that has closed already may have said why (a refusal): read all the same.
      if (send(a->reach.fd, hello.data(), hello.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(hello.size()) &&
          errno != EPIPE && errno != ECONNRESET)
        return Finish(a, FoundNode::State::kProblem,
                      a->found->Shown() + ": " + std::strerror(errno));
      break;
    }
    case ReachStep::kWaiting:
      a->step = Asking::Step::kWaiting;
      break;
    case ReachStep::kAgain:
      a->step = Asking::Step::kAgain;
      break;
    case ReachStep::kEnded:
      return Finish(a, FoundNode::State::kEnded);
    case ReachStep::kFailed:
      return Finish(a, FoundNode::State::kProblem, a->reach.why);
  }
  Arm(a);
}

void Read(Asking* a) {
  char buf[8192];
  ssize_t n = read(a->reach.fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  FoundNode* f = a->found;
  uint8_t type = 0;
  std::string p;
  const std::string_view got(buf, n > 0 ? static_cast<size_t>(n) : 0);
  for (bool more = WatchNext(&a->in, got, &type, &p); more;
       more = WatchNext(&a->in, {}, &type, &p)) {
    if (type == kWatchStatus && WatchDecodeStatus(p, &f->status)) a->answered = true;
    if (type == kWatchBoard) f->has_board = WatchDecodeBoard(p, &f->status);
    if (type == kWatchRefused) return Finish(a, FoundNode::State::kRefused, Printable(p));
  }
  if (n > 0 && !a->in.broken) return;
  if (a->answered) return Finish(a, FoundNode::State::kAnswered);
  Finish(a, FoundNode::State::kProblem, f->Shown() + " closed without an answer");
}

void AskingReady(LoopSource* self, unsigned got) {
  Asking* a = static_cast<Asking*>(self->data);
  if (a->step == Asking::Step::kRead && (got & (kLoopIn | kLoopHangUp)) != 0) return Read(a);
  if (a->step == Asking::Step::kWaiting && (got & (kLoopOut | kLoopHangUp)) != 0)
    return Reached(a, ReachDone(&a->reach));
  if ((got & kLoopDue) == 0) return;
  if (MonotonicMs() >= a->until) {
    if (a->answered) return Finish(a, FoundNode::State::kAnswered);
    return Finish(a, FoundNode::State::kProblem,
                  a->found->Shown() + " did not answer within " +
                      std::to_string(kAnswerWaitMs / 1000) + " s");
  }
  if (a->step == Asking::Step::kAgain) Reached(a, ReachAgain(&a->reach));
}

void Start(Asking* a) {
  a->source = LoopSource{};
  a->source.ready = AskingReady;
  a->source.data = a;
  a->source.rank = kRankWatch;
  a->until = MonotonicMs() + kAnswerWaitMs;
  ++g_asker->tally[a->found->place].asking;
  ++g_asker->at_once;
  LoopAdd(&a->source);
  Reached(a, ReachStart(&a->reach, &a->found->sock));
}

void AskAll(Survey* survey) {
  Asker k;
  k.survey = survey;
  k.asking.resize(survey->found.size());
  k.waiting.resize(survey->places.size());
  k.tally.resize(survey->places.size());
  for (size_t i = 0; i < survey->places.size(); ++i) k.tally[i].ours = survey->places[i].ours;
  for (size_t i = 0; i < survey->found.size(); ++i) {
    k.asking[i].found = &survey->found[i];
    const size_t at = survey->found[i].place;
    k.waiting[at].push_back(i);
    ++k.tally[at].waiting;
  }
  g_asker = &k;
  for (;;) {
    int next = -1;
    while (k.at_once < kAskAtOnce && (next = NextPlace(k.tally)) >= 0) {
      const size_t found = k.waiting[static_cast<size_t>(next)].front();
      k.waiting[static_cast<size_t>(next)].pop_front();
      --k.tally[static_cast<size_t>(next)].waiting;
      Start(&k.asking[found]);
    }
    if (k.at_once == 0 && NextPlace(k.tally) < 0) break;
    Wait(-1, kWaitNone);
  }
  g_asker = nullptr;
}

// The board as the list names it: its name and directory, or the tag of its socket's name.
std::string BoardLabel(const FoundNode& f) {
  if (!f.has_board) return f.tag.empty() ? "-" : Printable(f.tag);
  std::string name = Utf8(f.status.board);
  std::string dir = Printable(f.status.board_dir);
  return name.empty() ? dir : name + " (" + dir + ")";
}

// The node sockets in one place (node -1: all).
void Look(Survey* survey, size_t place_at, int node) {
  const Place& place = survey->places[place_at];
  bool quiet = false;
  std::string why;
  survey->looked_in.push_back(Printable(place.dir));
  const int fd = OpenPlace(place, &why, &quiet);
  if (fd < 0) {
    if (!quiet) survey->notes.push_back(why + "; not looked in");
    return;
  }
  DIR* dp = fdopendir(fd);
  if (dp == nullptr) {
    survey->notes.push_back(Printable(place.dir) + ": " + std::strerror(errno) + "; not looked in");
    close(fd);
    return;
  }
  size_t found = 0;
  while (dirent* e = readdir(dp)) {
    FoundNode f;
    const std::string name = e->d_name;
    int used = 0;
    if (std::sscanf(name.c_str(), "node%d%n", &f.node, &used) != 1 || name.size() < 5 ||
        name.compare(name.size() - 5, 5, ".sock") != 0 || (node >= 0 && f.node != node))
      continue;
    const size_t tag_at = static_cast<size_t>(used);
    if (tag_at + 5 < name.size()) {
      if (name[tag_at] != '.') continue;
      f.tag = name.substr(tag_at + 1, name.size() - 5 - tag_at - 1);
    } else if (tag_at + 5 != name.size()) {
      continue;
    }
    if (++found > kMostInPlace) {
      survey->notes.push_back(Printable(place.dir) + " holds more than " +
                              std::to_string(kMostInPlace) +
                              " node sockets; the rest were not looked at");
      break;
    }
    f.sock.dir = place.dir;
    f.sock.name = name;
    f.sock.uid = place.uid;
    f.place = place_at;
    survey->found.push_back(std::move(f));
  }
  closedir(dp);
}

}  // namespace

std::string FoundNode::Shown() const {
  return Printable(sock.Path());
}

Survey AskNodes(int node) {
  Survey survey;
  survey.places = SearchPlaces();
  for (size_t i = 0; i < survey.places.size(); ++i) Look(&survey, i, node);
  // In a place, by node and name: the order they are asked in.
  std::sort(survey.found.begin(), survey.found.end(), [](const FoundNode& a, const FoundNode& b) {
    if (a.place != b.place) return a.place < b.place;
    return a.node != b.node ? a.node < b.node : a.sock.name < b.sock.name;
  });
  AskAll(&survey);
  std::sort(survey.found.begin(), survey.found.end(), [](const FoundNode& a, const FoundNode& b) {
    return a.node != b.node ? a.node < b.node : a.sock.Path() < b.sock.Path();
  });
  return survey;
}

bool OfItsBoard(const FoundNode& f) {
  if (StandsFor(Owner(f))) return true;
  struct stat st {};
  return f.has_board && !f.status.board_dir.empty() && stat(f.status.board_dir.c_str(), &st) == 0 &&
         st.st_uid == Owner(f);
}

std::string FoundLabel(const FoundNode& f, bool with_owner) {
  std::string label = BoardLabel(f);
  return with_owner ? label + ", " + UserName(Owner(f)) : label;
}

std::string Hello(uint8_t type) {
  std::string m;
  WatchEncode(type, std::string(1, static_cast<char>(kWatchVersion)), &m);
  return m;
}

}  // namespace watcher
