// Shared set-up for the door driver's unit tests: a fresh simulated PC with the door record at
// its defaults, and readers for what the console and the line saw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_state.h"
#include "platform/console.h"
#include "platform/sim/sim.h"

namespace door_test {

// A list of expected event entries.
template <typename... T>
std::vector<std::string> Seq(T... entries) {
  return {std::string(entries)...};
}

// The console and line traffic, in order, as "con X" / "tx X" entries.
inline std::vector<std::string> Traffic() {
  std::vector<std::string> out;
  for (const std::string& e : sim::Events())
    if (e.rfind("con ", 0) == 0 || e.rfind("tx ", 0) == 0) out.push_back(e);
  return out;
}

// The bytes the console wrote, in order.
inline std::string ConsoleBytes() {
  std::string out;
  for (const std::string& e : sim::Events())
    if (e.rfind("con ", 0) == 0) out.push_back(e[4]);
  return out;
}

// A copy of the whole screen, cells and attributes.
inline std::vector<plat::Cell> ScreenSnapshot() {
  const plat::Cell* c = plat::ScreenCells();
  return std::vector<plat::Cell>(c, c + plat::kScreenCols * plat::kScreenRows);
}

inline bool SameScreen(const std::vector<plat::Cell>& a, const std::vector<plat::Cell>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
  return true;
}

// Text of columns from..to (1-based, inclusive) of a row.
inline std::string Cols(int row, int from, int to) {
  return sim::ScreenRow(row).substr(from - 1, to - from + 1);
}

// True when every cell of columns from..to of the row has attribute attr.
inline bool AttrRun(int row, int from, int to, uint8_t attr) {
  for (int col = from; col <= to; ++col)
    if (sim::AttrAt(col, row) != attr) return false;
  return true;
}

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    DoorStateSetDefaults();
    DoorStateColourDefaults(false);
  }

  // The door as DoorInit leaves it for a call at the given speed, with the status line taken
  // as already drawn where it is, so that output does not redraw it.
  static void OpenDoor(int32_t baud) {
    DoorState.DoorReady = true;
    DoorState.Online = true;
    DoorState.ComPort = 1;
    DoorState.BaudRate = baud;
    DoorState.StatusRow = 0;
    DoorState.StatusRowDrawn = 0;
    sim::ClearEvents();
  }
};

}  // namespace door_test
