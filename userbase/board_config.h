// The board's name and paths as its own configuration gives them, read from the file's text.
#pragma once

#include <string>
#include <string_view>

namespace userbase {

// Synchronet 3.20's ctrl/main.ini: the top-level name= (before any section). Keys may be
// indented with TABs, as the board's own configuration program writes them. Empty when the
// file names none.
std::string SynchronetBoardName(std::string_view main_ini);

// WWIV's config.json (its settings under "config"): the system's name, and the data directory
// as written there (relative to the board's directory or absolute). Empty when the file is
// not JSON or lacks the field. The name is in code page 437 (characters the code page lacks
// as '?').
std::string WwivBoardName(std::string_view config_json);
std::string WwivDataDir(std::string_view config_json);

}  // namespace userbase
