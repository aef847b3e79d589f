// The probe answers: what a plain single-tasking DOS 7.10 with SHARE and a colour text screen
// would answer, and the environment and command line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace plat::linux_platform {

void SetArguments(int argc, char** argv);

// The answers, made on the first call (the environment read then) and the same for the run.
const DosAnswers& LinuxDosAnswers();
void DesqviewApiOp(uint16_t bx);
void TimeSliceOp();
int ArgCountOp();
std::string ArgOp(int i);

}  // namespace plat::linux_platform
