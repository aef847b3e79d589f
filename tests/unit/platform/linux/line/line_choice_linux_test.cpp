// The line a drop file names, on the real platform: a handle is taken only when the process was
// handed it, never one of its own or a terminal; the standard three mean standard input and
// output; the sysop's FOSSIL_COM1 wins over every choice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/line/port_setting.h"
#include "platform/linux/line/serial.h"

namespace {

using plat::LineAnswer;
using plat::LineChoice;

LineChoice Handle(int fd, bool telnet = true, bool local = false) {
  LineChoice c;
  c.descriptor = fd;
  c.telnet = telnet;
  c.local = local;
  return c;
}

std::string Setting() {
  std::string name, setting;
  bool from_file = false;
  if (!plat::serial::PortSetting(0, &name, &setting, &from_file)) return "(none)";
  return (from_file ? "file " : "set ") + setting;
}

TEST(LineChoiceLinuxTest, HandedOverOwnAndTerminal) {
  unsetenv("FOSSIL_COM1");
  int handed[2], own[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, handed), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  plat::serial::NoteInheritedDescriptors();  // as at exec: these were handed over
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, own), 0);

  std::string reason;
  EXPECT_EQ(plat::serial::ChooseLineOp(Handle(handed[1]), &reason), LineAnswer::kLine);
  EXPECT_EQ(Setting(), "file telnet:fd:" + std::to_string(handed[1]));
  EXPECT_EQ(plat::serial::LineDescriptionOp(0),
            "FOSSIL_COM1=telnet:fd:" + std::to_string(handed[1]));
  EXPECT_EQ(plat::serial::ChooseLineOp(Handle(handed[1], false), &reason), LineAnswer::kLine);
  EXPECT_EQ(Setting(), "file fd:" + std::to_string(handed[1]));

  EXPECT_EQ(plat::serial::ChooseLineOp(Handle(own[1]), &reason), LineAnswer::kRefused);
  EXPECT_EQ(reason, "handle " + std::to_string(own[1]) +
                        " is a descriptor the door opened itself, not one the board handed over");
  EXPECT_EQ(Setting(), "(none)");
  EXPECT_EQ(plat::serial::ChooseLineOp(Handle(slave), &reason), LineAnswer::kRefused);
  EXPECT_NE(reason.find("is a terminal of the sysop's"), std::string::npos) << reason;

  // A local call keeps its handle out of it; the sysop's setting wins over any handle.
  EXPECT_EQ(plat::serial::ChooseLineOp(Handle(own[1], false, true), &reason), LineAnswer::kLocal);
  setenv("FOSSIL_COM1", "tcp:127.0.0.1:23", 1);
  EXPECT_EQ(plat::serial::ChooseLineOp(Handle(own[1]), &reason), LineAnswer::kLine);
  EXPECT_EQ(Setting(), "set tcp:127.0.0.1:23");
  EXPECT_EQ(plat::serial::LineDescriptionOp(0), "FOSSIL_COM1=tcp:127.0.0.1:23");
  unsetenv("FOSSIL_COM1");
  EXPECT_EQ(plat::serial::LineDescriptionOp(0), "FOSSIL_COM1=(not set)");

  for (int fd : {handed[0], handed[1], own[0], own[1], master, slave}) close(fd);
}

}  // namespace
