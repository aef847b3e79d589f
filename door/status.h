// The local status line, the information line and the text window above them.
#pragma once

#include <cstdint>
#include <string_view>

// Draws the status line (and the information line) on DoorState.StatusRow, keeping the cursor.
void DrawStatusLine();
// Stores text straight into the screen cells from column col of row row (1-based), without
// touching the cursor, the window or the text attribute. Nothing is stored outside the cells.
void FastWrite(uint8_t col, uint8_t row, std::string_view text, uint8_t attr);
