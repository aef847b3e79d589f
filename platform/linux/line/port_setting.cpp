#include "platform/linux/line/port_setting.h"

#include <string>

#include "platform/linux/base/environment.h"

namespace plat::serial {

namespace {

struct Chosen {
  bool set = false;
  int port = -1;
  std::string setting;  // "telnet:fd:3", "stdio"
};
Chosen g_chosen;

}  // namespace

std::string PortVariable(int port) {
  return "FOSSIL_COM" + std::to_string(port + 1);
}

void ChoosePortSetting(int port, const std::string& setting) {
  g_chosen = Chosen{true, port, setting};
}

void ForgetChosenSetting() {
  g_chosen = Chosen{};
}

bool PortSetting(int port, std::string* name, std::string* setting, bool* from_file) {
  *name = PortVariable(port);
  *from_file = false;
  if (environment::Get(*name, setting)) return true;
  if (!g_chosen.set || g_chosen.port != port) return false;
  *setting = g_chosen.setting;
  *from_file = true;
  return true;
}

}  // namespace plat::serial
