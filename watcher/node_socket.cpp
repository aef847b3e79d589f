#include "watcher/node_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "watcher/places.h"
#include "watcher/text.h"

namespace watcher {

namespace {

ReachStep Failed(Reach* r, const std::string& why) {
  ReachClose(r);
  r->why = why;
  return ReachStep::kFailed;
}

ReachStep Ended(Reach* r) {
  ReachClose(r);
  return ReachStep::kEnded;
}

std::string Shown(const Reach* r) {
  return Printable(r->sock->Path());
}

// The connection is there: the server must be one we trust (PeerProblem), and the process
// that served the socket before, if one did.
ReachStep Check(Reach* r) {
  NodeSocket* s = r->sock;
  const std::string why = PeerProblem(r->fd, s->Path(), s->uid);
  if (!why.empty()) return Failed(r, why);
  ucred cred{};
  socklen_t len = sizeof cred;
  getsockopt(r->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
  if (s->server != 0 && cred.pid != s->server)
    return Failed(r, Shown(r) + " is served by another process than the one asked");
  s->server = cred.pid;
  if (r->file >= 0) close(r->file);
  r->file = -1;
  return ReachStep::kConnected;
}

// Connects to the socket file held open: through its descriptor, so that what is connected is
// what was checked; by its name only where /proc is missing (the server is checked all the
// same).
ReachStep Connect(Reach* r) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string via = "/proc/self/fd/" + std::to_string(r->file);
  if (access("/proc/self/fd", F_OK) != 0) via = r->sock->Path();
  if (via.size() >= sizeof a.sun_path) return Failed(r, Shown(r) + ": the name is too long");
  std::memcpy(a.sun_path, via.c_str(), via.size() + 1);
  if (r->fd < 0) r->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (r->fd < 0) return Failed(r, Shown(r) + ": " + std::strerror(errno));
  if (connect(r->fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return Check(r);
  if (errno == EINPROGRESS) return ReachStep::kWaiting;
  if (errno == EAGAIN) {  // its queue is full: a fresh socket for the next try
    close(r->fd);
    r->fd = -1;
    return ReachStep::kAgain;
  }
  if (errno == ECONNREFUSED || errno == ENOENT) return Ended(r);
  return Failed(r, Shown(r) + ": " + std::strerror(errno));
}

}  // namespace

ReachStep ReachStart(Reach* r, NodeSocket* s) {
  ReachClose(r);
  r->sock = s;
  r->why.clear();
  std::string why;
  bool quiet = false;
  const int dir = OpenPlace(Place{s->dir, s->uid}, &why, &quiet);
  if (dir < 0) return Failed(r, why);
  r->file = openat(dir, s->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const int err = errno;
  close(dir);
  if (r->file < 0 && err == ENOENT) return Ended(r);
  if (r->file < 0) return Failed(r, Shown(r) + ": " + std::strerror(err));
  struct stat st {};
  if (fstat(r->file, &st) != 0) return Failed(r, Shown(r) + ": " + std::strerror(errno));
  const std::string why_not = SocketProblem(s->Path(), st, s->uid);
  if (!why_not.empty()) return Failed(r, why_not);
  if (s->ino != 0 && (st.st_dev != s->dev || st.st_ino != s->ino))
    return Failed(r, Shown(r) + " was replaced since it was asked");
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  return Connect(r);
}

ReachStep ReachAgain(Reach* r) {
  return Connect(r);
}

ReachStep ReachDone(Reach* r) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(r->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0) return Check(r);
  if (err == ECONNREFUSED) return Ended(r);
  return Failed(r, Shown(r) + ": " + std::strerror(err));
}

void ReachClose(Reach* r) {
  if (r->fd >= 0) close(r->fd);
  if (r->file >= 0) close(r->file);
  r->fd = r->file = -1;
}

}  // namespace watcher
