// The user-lookup door: its identification, the module variables that start-up, the lookup
// and the information screen share, the two banners and the question loop.
#pragma once

#include <cstdint>

#include "host/lookup.h"
#include "util/short_string.h"

// Program identification shown in the banners and handed to the door driver.
inline constexpr const char* kProgName = "Quillscan";
inline constexpr const char* kProgVersion = "1.0";
inline constexpr const char* kProgTitle = "Quillscan v1.0";
inline constexpr const char* kProgAuthor = "The Quillscan Team";
inline constexpr const char* kCopyrightLine = "Copyright (c) 2026 The Quillscan Developers";
inline constexpr const char* kReleaseLine = "A Lanternfish Software release, free for every board";

// The start-up report's marker: space, the small square of code page 437, space.
inline constexpr const char* kReportMarker = " \xFE ";

// Telegard's home directory, ending in a backslash, or empty for the current directory.
extern ShortString<79> TelegardDir;
// The data directory exactly as Config.Tg stores it; the user files' names go straight behind.
extern ShortString<79> DataDir;
// The security level a caller needs to see real names.
extern uint8_t RealNameSecurity;
// Set by an empty answer; ends the question loop.
extern bool Finished;
// The name the caller typed last.
extern ShortString<36> LookupName;
// The record of the user found by the last lookup.
extern UserRecord FoundUser;

// Writes the marker in attribute 8 and leaves the console in attribute 3 for the rest of the
// report line.
void WriteReportMarker();

// The banner and the door driver's credit line, straight to the local console.
void ShowLocalBanner();
// The banner to the caller only.
void SendRemoteBanner();
// Prompts for names and looks each one up until the caller gives an empty answer.
void QuestionLoop();
// Start-up, the remote banner, the question loop and the door's shutdown.
[[noreturn]] void HostMain();
