#include "door/startup.h"
#include "host/program.h"
#include "pcenv/pcenv.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  plat::linux_platform::Start(argc, argv);
  DoorDefaults();
  PcEnvInit();
  HostMain();
}
