// The user-lookup door's spine: the question loop and the run from start-up to shutdown.
#pragma once

// Prompts for names and looks each one up until the caller gives an empty answer.
void QuestionLoop();
// Start-up, the remote banner, the question loop and the door's shutdown.
[[noreturn]] void HostMain();
