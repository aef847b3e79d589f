// The probe answers (see dos_answers.h). Nothing on Linux answers the multitasker probes, so the
// door takes the machine for a plain DOS of a current level with long-standing services.
#include "platform/linux/process/dos_answers.h"

#include <algorithm>
#include <iterator>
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

// DOS 7.10 with SHARE: file sharing is there (the deny-write opens become advisory locks,
// dosfile.cpp); no multitasker answers; a colour text screen of 80x25; country 1, code page 437.
// The right Shift key cannot be read from a terminal: QSCAN_CREDITS=1 stands for holding it.
const DosAnswers& LinuxDosAnswers() {
  static const DosAnswers kAnswers = [] {
    DosAnswers a;
    a.dos_version = 0x0A07;  // 7.10
    a.windows_ax = 0x0000;
    a.share_al = 0xFF;
    std::string v;
    a.shift_state = (environment::Get("QSCAN_CREDITS", &v) && v == "1") ? 0x01 : 0x00;
    a.video_mode = 3;
    a.bios_columns = kScreenCols;
    a.bios_rows_minus1 = kScreenRows - 1;
    a.country_ok = a.upper_table_ok = true;
    a.country = 1;
    a.codepage = 437;
    std::copy(std::begin(kCp437UpperTable), std::end(kCp437UpperTable), a.upper_table);
    return a;
  }();
  return kAnswers;
}

void DesqviewApiOp(uint16_t) {}
void TimeSliceOp() {}

int ArgCountOp() {
  return std::max(g_argc - 1, 0);
}
std::string ArgOp(int i) {
  return (i >= 0 && i < g_argc) ? std::string(g_argv[i]) : std::string();
}

}  // namespace plat::linux_platform
