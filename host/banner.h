// The program's identification and the two banners that show it: the local one at the head of
// the start-up report, the remote one to the caller once the door is open.
#pragma once

// Program identification shown in the banners and handed to the door driver.
inline constexpr const char* kProgName = "Quillscan";
inline constexpr const char* kProgVersion = "1.0";
inline constexpr const char* kProgTitle = "Quillscan v1.0";
inline constexpr const char* kProgAuthor = "The Quillscan Team";
inline constexpr const char* kCopyrightLine = "Copyright (c) 2026 The Quillscan Developers";
inline constexpr const char* kReleaseLine = "A Lanternfish Software release, free for every board";

// The banner and the door driver's credit line, straight to the local console.
void ShowLocalBanner();
// The banner to the caller only.
void SendRemoteBanner();
