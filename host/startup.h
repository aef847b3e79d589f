// From the first output to an open door: banner, command line, the board's files, the drop
// file and the start-up report on the local console.
#pragma once

void StartUp();
// The help text, then the end of the process with exit_code (1 for /? or no argument, 0 for
// --help and -h).
[[noreturn]] void ShowUsage(int exit_code = 1);
void ReadConfig();
