// The PC's text memory as a grid of cells: 80 columns by 25 rows, each a character of code
// page 437 and its attribute. The console writes them, the terminal drawing and the watch
// messages carry them.
#pragma once

#include <cstdint>

namespace plat {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
};

}  // namespace plat
