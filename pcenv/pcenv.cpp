// The PC environment, set up once at start: the console window over the whole screen, the
// cursor shape put back at the end of the run, the country's case forms of 80h..FFh and the
// file-sharing test.
#include "pcenv/pcenv.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "util/short_string.h"

bool ShareInstalled = false;

namespace {

uint16_t CursorShape = 0;
// DOS's upper-case table: the count, then the forms of 80h..FFh. Null while no tables were
// built; the characters 80h..FFh are then their own upper and lower case.
const uint8_t* UpperTable = nullptr;
uint8_t LowerTable[128];

void BuildCaseTables() {
  UpperTable = nullptr;
  const plat::DosAnswers& dos = *plat::Active().dos;
  if ((dos.dos_version & 0xFF) < 3) return;
  // The table of the country DOS reports; none when it refuses either.
  if (!dos.country_ok || !dos.upper_table_ok) return;
  const uint8_t* table = dos.upper_table;
  for (int i = 0; i < 128; ++i) LowerTable[i] = static_cast<uint8_t>(0x80 + i);
  // Going upwards, the highest character with a given upper-case form becomes its lower case.
  for (int x = 0x80; x <= 0xFF; ++x) {
    uint8_t u = table[2 + (x - 0x80)];
    if (u >= 0x80 && u != x) LowerTable[u - 0x80] = static_cast<uint8_t>(x);
  }
  UpperTable = table;
}

std::string MapText(std::string_view s, uint8_t (*map)(uint8_t)) {
  std::string out = Str255(s);
  for (char& c : out) c = static_cast<char>(map(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace

void PcEnvInit() {
  // A display adapter that keeps no row count leaves 0 in the BIOS byte; such adapters show
  // 25 rows.
  int columns = plat::Active().dos->bios_columns;
  int rows_minus1 = plat::Active().dos->bios_rows_minus1;
  int rows = rows_minus1 == 0 ? 25 : rows_minus1 + 1;
  plat::ConSetWindowMax(columns, rows);

  CursorShape = plat::Active().cursor_shape();
  plat::AddExitProc(PcEnvExit);
  BuildCaseTables();
  ShareInstalled = plat::Active().dos->share_al == 0xFF;
}

void PcEnvExit() {
  plat::RemoveExitProc(PcEnvExit);
  plat::Active().set_cursor_shape(CursorShape);
}

uint8_t UpCaseChar(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 0x20);
  if (ch < 0x80 || UpperTable == nullptr) return ch;
  return UpperTable[2 + (ch - 0x80)];
}

uint8_t LowCaseChar(uint8_t ch) {
  if (ch >= 'A' && ch <= 'Z') return static_cast<uint8_t>(ch + 0x20);
  if (ch < 0x80 || UpperTable == nullptr) return ch;
  return LowerTable[ch - 0x80];
}

std::string UpCaseText(std::string_view s) {
  return MapText(s, UpCaseChar);
}
std::string LowCaseText(std::string_view s) {
  return MapText(s, LowCaseChar);
}
