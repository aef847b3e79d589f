// CHAIN.TXT as WWIV and Synchronet write it, and WWIV's DOOR32.SYS with seconds on line 9.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "door/dropfile.h"
#include "platform/sim/sim.h"
#include "tests/unit/door/door_fixture.h"

namespace door_test {
namespace {

namespace fs = std::filesystem;

// WWIV's CHAIN.TXT for a local call (bbs/dropfile.cpp's order), LF line ends.
std::vector<std::string> WwivChain() {
  return {"1",
          "JOHN",
          "John Smith",
          "",
          "58",
          "M",
          "0",
          "11/03/26",
          "80",
          "25",
          "60",
          "0",
          "0",
          "1",
          "0",
          "2700",
          "/wwiv/gfiles/",
          "/wwiv/data/",
          "/wwiv/logs/wwiv.log",
          "KB",
          "0",
          "Sample WWIV",
          "The Sysop",
          "61200",
          "15",
          "0",
          "0",
          "0",
          "0",
          "8N1",
          "0",
          "0",
          "N",
          "N",
          "N",
          "",
          ""};
}

class ChainTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    char tmpl[] = "/tmp/qscan-chain-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::vector<std::string>& lines, const char* end) {
    std::ofstream out(dir_ + name, std::ios::binary);
    for (const std::string& l : lines) out << l << end;
  }
  std::string dir_;
};

TEST_F(ChainTest, TheLinesTheDoorReads) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>*)> change;
    std::function<void()> check;
  } cases[] = {
      {"a local call as WWIV writes it", [](std::vector<std::string>*) {},
       [] {
         const DoorStateRecord& d = DoorState;
         EXPECT_EQ(d.UserName, "John Smith");
         EXPECT_EQ(d.UserHandle, "JOHN");
         EXPECT_EQ(d.SecurityLevel, 60);
         EXPECT_EQ(d.GraphicsMode, kGraphicsAnsi);
         EXPECT_EQ(d.SecondsLeft, 2700);
         EXPECT_EQ(d.ComPort, 0);
         EXPECT_EQ(d.BaudRate, 0);
         EXPECT_EQ(d.BbsName, "Sample WWIV");
         EXPECT_EQ(DropFileDataDir(), "/wwiv/data/");
       }},
      {"a remote call on COM2 at 57600",
       [](std::vector<std::string>* l) { (*l)[14] = "1", (*l)[19] = "57600", (*l)[20] = "2"; },
       [] {
         EXPECT_EQ(DoorState.ComPort, 2);
         EXPECT_EQ(DoorState.BaudRate, 57600);
       }},
      {"remote with no port and no speed",
       [](std::vector<std::string>* l) { (*l)[14] = "1", (*l)[19] = "KB", (*l)[20] = "0"; },
       [] {
         EXPECT_EQ(DoorState.ComPort, 1);
         EXPECT_EQ(DoorState.BaudRate, 38400);
       }},
      {"plain text, no board name, 21 lines",
       [](std::vector<std::string>* l) { (*l)[13] = "0", l->resize(21); },
       [] {
         EXPECT_EQ(DoorState.GraphicsMode, kGraphicsAscii);
         EXPECT_EQ(DoorState.BbsName, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorState = DoorStateRecord{};
    std::vector<std::string> lines = WwivChain();
    c.change(&lines);
    Write("chain.txt", lines, "\n");
    ReadChainTxt(dir_);
    ASSERT_NE(DoorState.DoorError, kDoorDropFile) << DropFileProblem();
    c.check();
  }
}

TEST_F(ChainTest, AShortFileOrAWordForANumberIsRefused) {
  std::vector<std::string> lines = WwivChain();
  lines[15] = "lots";
  Write("CHAIN.TXT", lines, "\r\n");
  ReadChainTxt(dir_);
  EXPECT_EQ(DoorState.DoorError, kDoorDropFile);
  EXPECT_EQ(DropFileProblem(), "line 16: \"lots\" is not a number");
  lines = WwivChain();
  lines.resize(17);
  Write("CHAIN.TXT", lines, "\r\n");
  ReadChainTxt(dir_);
  EXPECT_EQ(DropFileProblem(), "line 18 is missing: the file ends after 17 lines, 21 are needed");
}

TEST_F(ChainTest, WwivsDoor32GivesSecondsOthersMinutes) {
  for (const auto& [software, seconds] : std::vector<std::pair<std::string, int32_t>>{
           {"WWIV 5.9.0.3900", 2700}, {"wwiv", 2700}, {"Synchronet 3.20", 2700 * 60}}) {
    SCOPED_TRACE(software);
    DoorState = DoorStateRecord{};
    Write("DOOR32.SYS", {"0", "-1", "0", software, "1", "Jane", "Jane", "50", "2700", "1", "1"},
          "\r\n");
    ReadDoor32(dir_);
    ASSERT_NE(DoorState.DoorError, kDoorDropFile) << DropFileProblem();
    EXPECT_EQ(DoorState.SecondsLeft, seconds);
  }
}

}  // namespace
}  // namespace door_test
