// The local status line, the information line above it and the text window that keeps the
// door's local output clear of both.
#include "door/status.h"

#include <string>

#include "door/door_state.h"
#include "door/text.h"
#include "platform/console.h"
#include "util/short_string.h"

using namespace doortext;

namespace {

constexpr int kCols = plat::kScreenCols;
constexpr int kRows = plat::kScreenRows;
constexpr int kCells = kCols * kRows;
constexpr uint8_t kBlankAttr = 7;
constexpr int kInfoRow = 24;  // the information line sits above a row-25 status line
constexpr size_t kStatusNameWidth = 21;

const std::string& Blanks() {
  static const std::string blanks(kCols, ' ');
  return blanks;
}

// Sets the window for the status row, scrolling the text first when the cursor would fall
// below a window that ends above a bottom status line. sy is lowered by the rows scrolled.
void SetWindowForRow(int* sy) {
  const int row = DoorState.StatusRow;
  if (row == 0) {
    plat::ConWindow(1, 1, kCols, kRows);
  } else if (row <= 10) {
    // The row just below a top status line belongs to neither.
    plat::ConWindow(1, row + 2, kCols, kRows);
  } else if (row <= kRows) {
    const int extra = DoorState.StatusExtraRows;
    const int bottom = row - extra - 1;
    if (bottom < *sy) {
      plat::ConWrite(RepeatStr(static_cast<int16_t>(extra), "\n"));
      plat::ConLineEnd();
      *sy -= extra + 1;
    }
    // Refused by the console (old window kept) when bottom is below 1.
    plat::ConWindow(1, 1, kCols, bottom);
  }
  // A row beyond the screen leaves the window alone.
}

void DrawInfoLine() {
  std::string text = " ";
  if (!DoorState.ProgName.empty()) text += DoorState.ProgName.str();
  if (DoorState.ProgVersion.str() != "0.00") text += " v" + DoorState.ProgVersion.str();
  if (!DoorState.ProgAuthor.empty()) text += "  by " + DoorState.ProgAuthor.str();
  text += "  " + DoorState.StatusExtra.str();
  DoorState.StatusText = text;
  FastWrite(1, kInfoRow, PadStr(DoorState.StatusText, kCols), DoorState.InfoLineAttr);
}

const char* TaskerTag(uint8_t tasker) {
  switch (tasker) {
    case kTaskerNone:
      return "    ";
    case kTaskerDesqview:
      return "  DV";
    case kTaskerOs2:
      return "OS/2";
    case kTaskerWindows:
      return " Win";
    default:
      return nullptr;
  }
}

const char* EmulationTag(uint8_t mode) {
  switch (mode) {
    case kGraphicsAscii:
      return "Mono";
    case kGraphicsAnsi:
      return "Ansi";
    case kGraphicsAvatar:
      return "Avt0";
    default:
      return nullptr;
  }
}

// Writes text so that its last character stands in column last.
void WriteEndingAt(int last, const std::string& text, uint8_t attr) {
  FastWrite(static_cast<uint8_t>(last + 1 - static_cast<int>(text.size())), DoorState.StatusRow,
            text, attr);
}

void DrawFixedItems() {
  DoorStateRecord& d = DoorState;
  const uint8_t row = d.StatusRow;
  FastWrite(1, row, Blanks(), d.StatusBarAttr);

  if (UpperStr(d.UserHandle) == UpperStr(d.UserName)) {
    d.StatusText.clear();
  } else {
    d.StatusText = std::string(d.UserHandle.view().substr(0, kStatusNameWidth)) + "  ";
  }
  FastWrite(2, row, d.StatusText, d.HandleAttr);
  FastWrite(static_cast<uint8_t>(2 + d.StatusText.size()), row,
            d.UserName.view().substr(0, kStatusNameWidth), d.NameAttr);

  FastWrite(61, row, "KP:      TL: ", d.StatusLabelAttr);
  if (d.ShowNode) WriteEndingAt(42, "Node" + LongToStr(d.NodeNumber), d.NodeAttr);
  if (const char* tag = TaskerTag(d.Multitasker)) FastWrite(44, row, tag, d.TaskerAttr);
  if (const char* tag = EmulationTag(d.GraphicsMode)) FastWrite(55, row, tag, d.EmulationAttr);
  if (d.BaudRate == 0) {
    FastWrite(49, row, "Local", d.BaudAttr);
  } else {
    WriteEndingAt(53, LongToStr(d.BaudRate), d.BaudAttr);
  }
}

}  // namespace

void FastWrite(uint8_t col, uint8_t row, std::string_view text, uint8_t attr) {
  if (row == 0 || col == 0) return;
  // Text runs on from the end of one row to the start of the next; whatever would fall past
  // the last cell of the screen is dropped.
  plat::Cell* cells = plat::ScreenCells();
  int at = (row - 1) * kCols + (col - 1);
  bool changed = false;
  for (char c : text.substr(0, 255)) {
    if (at >= kCells) break;
    const plat::Cell cell{static_cast<uint8_t>(c), attr};
    plat::Cell& here = cells[at++];
    if (here.ch != cell.ch || here.attr != cell.attr) {
      here = cell;
      changed = true;
    }
  }
  // The clock fields are rewritten on every pass of the key wait; most passes change nothing.
  if (changed) plat::ScreenChanged();
}

void DrawStatusLine() {
  int sx = plat::ConWhereX();
  int sy = plat::ConWhereY();
  SetWindowForRow(&sy);
  plat::ConGotoXY(sx, sy);

  if (DoorState.StatusRowDrawn != DoorState.StatusRow) {
    if (DoorState.StatusRowDrawn != 0) FastWrite(1, DoorState.StatusRowDrawn, Blanks(), kBlankAttr);
    DoorState.StatusRowDrawn = DoorState.StatusRow;
  }

  // A status row beyond the screen (26 and up) is drawn nowhere: the old row is blanked above,
  // and there is no row to put the status or information line on.
  if (DoorState.StatusRow != 0 && DoorState.StatusRow <= kRows) {
    if (DoorState.ShowInfoLine && DoorState.StatusRow == kRows) DrawInfoLine();
    DrawFixedItems();
  }
  plat::ConGotoXY(sx, sy);
}
