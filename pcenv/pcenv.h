// The PC environment: screen size, the cursor shape kept over the run, the country's case
// forms of 80h..FFh and the file-sharing test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern bool ShareInstalled;

void PcEnvInit();
void PcEnvExit();
uint8_t UpCaseChar(uint8_t ch);
uint8_t LowCaseChar(uint8_t ch);
std::string UpCaseText(std::string_view s);
std::string LowCaseText(std::string_view s);
