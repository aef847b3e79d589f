// Reading the board's drop file into DoorState: DORINFO1.DEF, or where there is none, a
// DOOR32.SYS or a DOOR.SYS.
#pragma once

#include <string>
#include <string_view>

// Reads the drop file in dir (ending in a backslash, or empty) into DoorState; error 9 when
// it is not there or may not be read. Any other failure to open it (too many open files, a
// read fault) is the runtime's error of that cause. Lines are read as text files are: the
// first 255 characters of each count.
void ReadDorInfo(std::string_view dir);

// The drop files of other boards, read when there is no DORINFO1.DEF: the file in dir (any
// letter case). A file that cannot be opened, is short or names no known line leaves
// DoorError at kDoorDropFile, as a bad DORINFO1.DEF does.
inline constexpr const char* kDoor32Name = "Door32.Sys";
inline constexpr const char* kDoorSysName = "Door.Sys";
// DOOR32.SYS: the comm type (0 local, 1 serial, 2 telnet) and handle name the line, which the
// platform takes (choose_line): the handle the board handed over, else standard input and
// output; the sysop's own setting for COM1 wins over both.
void ReadDoor32(std::string_view dir);
// DOOR.SYS: the port (COM0: a local call), speed, names, security, minutes and graphics.
void ReadDoorSys(std::string_view dir);
// CHAIN.TXT (WWIV's, written by other boards on choice): names, security, ANSI, remote or
// local, seconds left, speed, COM port and the board's name.
inline constexpr const char* kChainName = "Chain.Txt";
void ReadChainTxt(std::string_view dir);
// The board's data directory as the drop file read last gives it (DOOR.SYS line 33,
// CHAIN.TXT line 18), blanks trimmed; empty when it gives none.
const std::string& DropFileDataDir();
// Line 4 of DOOR32.SYS when that was the drop file read last, blanks trimmed: the board's
// software by the file's definition, the board's own name as ENiGMA½ writes it. Empty
// otherwise.
const std::string& DropFileBoardLine();
// Number fields may have blanks around them; a field that is no number, a short file or a
// refused line leaves DoorError at kDoorDropFile. In every such case (and for a DORINFO1.DEF
// that cannot be opened) this says why, as in: line 9: "abc" is not a number. The node that
// DoorState holds when ShowNode is set (the command line's) wins over the file's.
const std::string& DropFileProblem();

// Whether the line of the call is the one the last drop file read named itself (a DOOR32.SYS
// handle, or standard input and output) with no FOSSIL_COM1 of the sysop's.
bool DropFileNamedLine();
