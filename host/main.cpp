#include <string_view>

#include "door/door_state.h"
#include "door/startup.h"
#include "host/program.h"
#include "pcenv/pcenv.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/watch_client.h"
#include "platform/linux/watch_server.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--watch")  // the sysop watches a node
    return plat::linux_platform::WatchMain(argc, argv);
  plat::linux_platform::Start(argc, argv);
  plat::linux_platform::WatchSetStatusSource([] {  // what the node list shows of this call
    const DoorStateRecord& d = DoorState;
    return plat::linux_platform::WatchStatus{d.NodeNumber, d.UserName.str(), d.SecondsLeft,
                                             d.IdleSeconds};
  });
  DoorDefaults();
  PcEnvInit();
  HostMain();
}
