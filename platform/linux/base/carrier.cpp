#include "platform/linux/base/carrier.h"

#include <csignal>

namespace plat::serial {

namespace {

volatile sig_atomic_t g_dropped = 0;

}  // namespace

void DropCarrier() {
  g_dropped = 1;
}

bool LineDropped() {
  return g_dropped != 0;
}

}  // namespace plat::serial
