// Output to the local console and the caller's line.
#pragma once

#include <cstdint>
#include <string_view>

// The gate of every door operation: error 1 while the door is not open, else redraws a moved
// status line and clears the error.
void DoorSync();
// Writes text to the local console and the caller's line, character by character.
void DoorWrite(std::string_view text);
// DoorWrite of text from the board's files (a user's record, the board's name): the local
// screen shows every byte as its glyph and the caller's line gets no control character of it
// (CharsetEncodeStored). The door's own colour sequences are written apart and pass as ever.
void DoorWriteStored(std::string_view text);
// DoorWrite of text, then count line ends.
void DoorWriteLn(std::string_view text, int16_t count);
// DoorWriteLn to the caller's line only.
void RemoteWriteLn(std::string_view text, int16_t count);
