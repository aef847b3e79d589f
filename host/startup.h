// From the first output to an open door: banner, command line, the board's files, the drop
// file and the start-up report on the local console.
#pragma once

void StartUp();
[[noreturn]] void ShowUsage();
void ReadConfig();
