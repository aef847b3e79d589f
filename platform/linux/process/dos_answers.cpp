// The probe answers (see dos_answers.h). Nothing on Linux answers the multitasker probes, so the
// door takes the machine for a plain DOS of a current level with long-standing services.
#include "platform/linux/process/dos_answers.h"

#include <algorithm>
#include <string_view>

#include "codec/cp437.h"
#include "platform/console.h"
#include "platform/linux/base/environment.h"

namespace plat::linux_platform {

namespace {
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

void SetArguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

uint16_t DosVersionOp() {
  return 0x0A07;  // 7.10
}
DesqviewAnswer DesqviewProbeOp() {
  return DesqviewAnswer{};
}
void DesqviewApiOp(uint16_t) {}
uint16_t WindowsProbeOp() {
  return 0x0000;
}
// File sharing is there: the deny-write opens become advisory locks (dosfile.cpp).
uint8_t ShareProbeOp() {
  return 0xFF;
}

// The right Shift key cannot be read from a terminal; QSCAN_CREDITS=1 stands for holding it.
uint8_t ShiftStateOp() {
  std::string v;
  return (environment::Get("QSCAN_CREDITS", &v) && v == "1") ? 0x01 : 0x00;
}
uint8_t VideoModeOp() {
  return 3;
}
uint8_t BiosColumnsOp() {
  return kScreenCols;
}
uint8_t BiosRowsOp() {
  return kScreenRows - 1;
}
void TimeSliceOp() {}

bool CountryInfoOp(uint16_t* country, uint16_t* codepage) {
  *country = 1;
  *codepage = 437;
  return true;
}
const uint8_t* UpperTableOp(uint16_t, uint16_t) {
  return kCp437UpperTable;
}

int ArgCountOp() {
  return std::max(g_argc - 1, 0);
}
std::string ArgOp(int i) {
  return (i >= 0 && i < g_argc) ? std::string(g_argv[i]) : std::string();
}

}  // namespace plat::linux_platform
