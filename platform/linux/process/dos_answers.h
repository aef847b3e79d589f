// The probe answers: what a plain single-tasking DOS 7.10 with SHARE and a colour text screen
// would answer, and the environment and command line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace plat::linux_platform {

void SetArguments(int argc, char** argv);

uint16_t DosVersionOp();
DesqviewAnswer DesqviewProbeOp();
void DesqviewApiOp(uint16_t bx);
uint16_t WindowsProbeOp();
uint8_t ShareProbeOp();
uint8_t ShiftStateOp();
uint8_t VideoModeOp();
uint8_t BiosColumnsOp();
uint8_t BiosRowsOp();
void TimeSliceOp();
bool CountryInfoOp(uint16_t* country, uint16_t* codepage);
const uint8_t* UpperTableOp(uint16_t country, uint16_t codepage);
int ArgCountOp();
std::string ArgOp(int i);

}  // namespace plat::linux_platform
