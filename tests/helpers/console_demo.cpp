// A small program on the Linux platform for the console tests: each mode writes something to
// the local console and then waits for a key, so that a test can read the drawn screen.
//
//   console_demo scroll   lines scrolling inside a window, text around it
//   console_demo attr     text in several attributes, the cursor hidden
//   console_demo glyphs   control bytes and code page 437 characters as text
//   console_demo keys     shows the number of every key read until 'q'
//   console_demo door     the door counts as open; waits for a hang-up
//   console_demo plain    text with line ends and control bytes, then ends (no key)
//   console_demo report   a runtime error report
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

void At(int col, int row, std::string_view text) {
  plat::ConGotoXY(col, row);
  plat::ConWrite(text);
}

void Scroll() {
  At(1, 1, "TOP-ROW");
  At(1, 5, "L");
  At(41, 5, "R");
  At(1, 11, "BELOW");
  At(1, 25, "BOTTOM-ROW");
  plat::ConWindow(10, 5, 40, 10);
  for (int i = 1; i <= 12; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line %02d", i);
    plat::ConWrite(std::string_view(line));
    plat::ConLineEnd();
  }
}

void Attributes() {
  static const struct {
    uint8_t attr;
    const char* text;
  } kPieces[] = {
      {0x1E, "yellow-on-blue"}, {0x0C, "light-red"}, {0x4F, "white-on-red"},
      {0x02, "green"},          {0x87, "blinking"},  {0x70, "black-on-grey"},
      {0x03, "cyan"},           {0x08, "dark-grey"},
  };
  int row = 1;
  for (const auto& p : kPieces) {
    plat::ConGotoXY(1, row++);
    plat::ConSetTextAttr(p.attr);
    plat::ConWrite(std::string_view(p.text));
  }
  plat::ConSetTextAttr(7);
  plat::Active().set_cursor_shape(0x2000);
}

void Glyphs() {
  std::string controls;
  for (int b = 1; b < 0x20; ++b)
    if (b != 7 && b != 8 && b != 10 && b != 13) controls.push_back(static_cast<char>(b));
  At(1, 1, controls);
  At(1, 2, "\x7F\x80\xB0\xC4\xDB\xFE\xFF|");
}

void Keys() {
  plat::ConWrite("keys:");
  for (;;) {
    uint8_t k = plat::ReadKey();
    if (k == 'q') plat::Halt(0);
    plat::ConWrite(" " + std::to_string(k));
  }
}

void Door() {
  plat::SetDoorOpen(true);
  plat::ConWrite("door open");
  while (!plat::Active().hangup_pending()) plat::ReleaseTimeSlice(1000);
  plat::ConLineEnd();
  plat::ConWrite("hangup");
  plat::Halt(0);
}

void Plain() {
  plat::ConWrite(std::string_view("one\r\ntwo\x01\r\x07three\n\xC4\xFE\r\n"));
  plat::Halt(0);
}

void Report() {
  plat::ConWrite("failing");
  plat::RuntimeError(2, 0x00010020);
}

}  // namespace

int main(int argc, char** argv) {
  plat::linux_platform::Start(argc, argv);
  static const struct {
    std::string_view name;
    void (*run)();
  } kModes[] = {
      {"scroll", Scroll}, {"attr", Attributes}, {"glyphs", Glyphs}, {"keys", Keys},
      {"door", Door},     {"plain", Plain},     {"report", Report},
  };
  std::string_view mode = argc > 1 ? argv[1] : "";
  auto* m = std::find_if(std::begin(kModes), std::end(kModes),
                         [&](const auto& k) { return k.name == mode; });
  if (m == std::end(kModes)) {
    std::fprintf(stderr, "console_demo: unknown mode\n");
    plat::Halt(2);
  }
  m->run();
  plat::ReadKey();  // the modes that return wait for a key
  plat::Halt(0);
}
