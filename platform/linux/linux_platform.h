// The Linux platform: installs the table of services for a real process.
#pragma once

namespace plat::linux_platform {

// Installs the Linux services: the local console on the sysop's terminal when standard output
// is one (and the caller's line is not on standard input and output), the keyboard, the
// signals (SIGINT as Ctrl-Break; SIGHUP and SIGTERM as a hang-up; SIGPIPE ignored) and the
// end-of-run routine that puts the terminal back. First thing in main.
void Start(int argc, char** argv);

}  // namespace plat::linux_platform
