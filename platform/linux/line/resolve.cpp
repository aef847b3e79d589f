// Name lookup for a line that connects to HOST:PORT (see resolve.h).
#include "platform/linux/line/resolve.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/linux/base/carrier.h"
#include "platform/linux/base/loop.h"

namespace plat::serial {

namespace {

// One name lookup on a thread of its own. Whoever comes second, the thread that finished or
// the caller that stopped waiting, frees the answer.
struct Lookup {
  std::mutex lock;
  bool done = false, abandoned = false;
  int rc = 0, err = 0;
  addrinfo* found = nullptr;
  int pipe_fd[2] = {-1, -1};  // the thread writes a byte when done

  ~Lookup() {
    if (found) freeaddrinfo(found);
    for (int fd : pipe_fd)
      if (fd >= 0) close(fd);
  }
};

void RunLookup(std::shared_ptr<Lookup> l, std::string host, std::string service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  const int err = errno;
  std::lock_guard<std::mutex> hold(l->lock);
  l->done = true;
  l->rc = rc;
  l->err = err;
  l->found = found;
  if (!l->abandoned) {
    const char b = 1;
    ssize_t r = write(l->pipe_fd[1], &b, 1);
    static_cast<void>(r);
  }
}

}  // namespace

int ResolveWithin(const std::string& host, const std::string& service, int64_t deadline,
                  addrinfo** found, std::string* reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  // A numeric address and port need no name service.
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, found) == 0) return 0;

  auto l = std::make_shared<Lookup>();
  if (pipe2(l->pipe_fd, O_CLOEXEC | O_NONBLOCK) != 0) {
    *reason = std::strerror(errno);
    return EAI_SYSTEM;
  }
  // The thread takes no signal: every handler runs here, where the wait below looks.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread(RunLookup, l, host, service).detach();
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    *reason = e.code().message();
    return EAI_SYSTEM;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  // In the event loop: a hang-up signal or a Ctrl-Break ends the wait at once.
  linux_platform::LoopWaitUntil(l->pipe_fd[0], linux_platform::kLoopIn, deadline);
  std::lock_guard<std::mutex> hold(l->lock);
  if (!l->done) {
    l->abandoned = true;
    *reason = LineDropped()                       ? "hung up while the name was looked up"
              : linux_platform::LoopInterrupted() ? "interrupted while the name was looked up"
                                                  : "no answer from the name service in time";
    return EAI_AGAIN;
  }
  if (l->rc != 0) {
    *reason = l->rc == EAI_SYSTEM ? std::strerror(l->err) : gai_strerror(l->rc);
    return l->rc;
  }
  *found = l->found;
  l->found = nullptr;
  return 0;
}

}  // namespace plat::serial
