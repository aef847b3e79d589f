#include <string>
#include <string_view>

#include "door/door_state.h"
#include "door/startup.h"
#include "host/host_state.h"
#include "host/program.h"
#include "pcenv/pcenv.h"
#include "platform/dosfile.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "watcher/watcher.h"

namespace {

// The code location the runtime's report names for a failure that ends the program.
constexpr uint32_t kSiteProgram = 0x0001'0000;

int g_argc = 0;
char** g_argv = nullptr;

void RunDoor() {
  plat::linux_platform::Start(g_argc, g_argv);
  plat::linux_platform::SetCallStatus([] {  // what the node list shows of this call
    const DoorStateRecord& d = DoorState;
    std::string config;  // the board is where its Config.Tg is
    plat::ResolvePath(TelegardDir.str() + "Config.Tg", &config);
    return plat::linux_platform::WatchStatus{
        d.NodeNumber,  d.UserName.str(), d.SecondsLeft,
        d.IdleSeconds, d.BbsName.str(),  config.substr(0, config.find_last_of('/') + 1)};
  });
  DoorDefaults();
  PcEnvInit();
  HostMain();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--watch")  // the sysop watches a node
    return watcher::WatcherMain(argc, argv);
  g_argc = argc;
  g_argv = argv;
  // No failure ends the door without the runtime's report and the end-of-run chain.
  plat::RunReportingFailures(RunDoor, kSiteProgram);
}
