// The boards' own user bases from the host's side: where start-up finds them, what the report
// and the call log say, the information screen and the not-found line, the board's lock held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "host/base_places.h"
#include "host/board_lookup.h"
#include "host/host_state.h"
#include "host/infoscreen.h"
#include "host/lookup.h"
#include "host/startup.h"
#include "platform/sim/sim.h"
#include "tests/unit/host/host_fixture.h"
#include "tests/unit/userbase/userbase_fixture.h"

namespace {

using namespace hostfix;
using namespace ubfix;

void Put(const std::string& path, const std::string& bytes) {
  WriteFile(path, Bytes(bytes.begin(), bytes.end()));
}

// Times shown in UTC for the length of a test.
struct UtcZone {
  std::string saved;
  bool had;
  UtcZone() {
    const char* tz = std::getenv("TZ");
    had = tz != nullptr;
    if (had) saved = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  ~UtcZone() {
    if (had) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
};

std::string Door32(const std::string& software, int level, int minutes) {
  std::string out;
  for (const std::string& l :
       {std::string("0"), std::string("-1"), std::string("38400"), software, std::string("1"),
        std::string("Jane Doe"), std::string("Jane"), std::to_string(level),
        std::to_string(minutes), std::string("1"), std::string("1")})
    out += l + "\r\n";
  return out;
}

// root/sbbs: a Synchronet board (ctrl/main.ini, data/user/user.tab, name.dat) with a node
// directory holding its DOOR32.SYS; root/wwiv: a WWIV board with CHAIN.TXT in temp1/.
struct Boards {
  TempDir root;
  std::string sbbs = root.path + "sbbs/";
  std::string wwiv = root.path + "wwiv/";
  std::string sbbs_node = sbbs + "node1/";
  std::string wwiv_node = wwiv + "temp1/";

  Boards() {
    auto gone = DigitalMan();
    gone[sbbs::kTabAlias] = "Gone User";
    gone[sbbs::kTabMisc] = "1";
    Put(sbbs + "ctrl/main.ini", "name=Vertrauen\n");
    Put(sbbs + "data/user/user.tab", TabRecord(DigitalMan()) + TabRecord(gone));
    Put(sbbs + "data/user/name.dat", NameSlot("Digital Man") + NameSlot(""));
    Put(sbbs_node + "DOOR32.SYS", Door32("Synchronet BBS for Linux Version 3.20", 50, 30));

    WwivUser john;
    john.year = 105;
    john.sex = 'N';
    Put(wwiv + "config.json", R"({"config": {"systemname": "Sample WWIV", "datadir": "data"}})");
    Put(wwiv + "data/user.lst", std::string(1024, '\0') + WwivRecord(john));
    Put(wwiv + "data/names.lst", NamesEntry("JOHN SMITH", 1));
    std::string chain;
    const std::vector<std::string> lines = {"1",
                                            "JANE",
                                            "Jane Doe",
                                            "",
                                            "30",
                                            "F",
                                            "0",
                                            "01/01/27",
                                            "80",
                                            "25",
                                            "60",
                                            "0",
                                            "0",
                                            "1",
                                            "0",
                                            "2700",
                                            wwiv + "gfiles/",
                                            wwiv + "data/",
                                            "wwiv.log",
                                            "KB",
                                            "0",
                                            "Sample WWIV (chain)"};
    for (const std::string& l : lines) chain += l + "\n";
    Put(wwiv_node + "CHAIN.TXT", chain);
  }
};

int StartIn(const std::string& cwd, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {}) {
  InDirectory in(cwd);
  StartPc(args, [&](sim::Probes& p) {
    for (const auto& [k, v] : env) p.env[k] = v;
  });
  return ExitCodeOf(StartUp);
}

bool ConsoleHas(const std::string& text) {
  return ConsoleBytes().find(text) != std::string::npos;
}

TEST(BoardBaseStartTest, EachPlaceThatNamesABase) {
  Boards b;
  TempDir elsewhere;
  const std::string tab = b.sbbs + "data/user/user.tab";
  const std::string lst = b.wwiv + "data/user.lst";
  Put(b.sbbs + "DOOR32.SYS", Door32("Synchronet BBS for Linux Version 3.20", 50, 30));
  const struct {
    const char* what;
    std::string cwd;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string file;
  } cases[] = {
      {"the argument", b.sbbs_node, {b.sbbs, "1", "50"}, {}, tab},
      {"the argument, a relative path", b.sbbs_node, {"..", "1"}, {}, tab},
      {"the working directory", b.sbbs, {"nowhere", "1"}, {}, tab},
      {"TELEGARD", b.sbbs_node, {"nowhere", "1"}, {{"TELEGARD", b.sbbs}}, tab},
      {"SBBSDATA", b.sbbs_node, {"nowhere", "1"}, {{"SBBSDATA", b.sbbs + "data/"}}, tab},
      {"QSCAN_USERS wins", b.sbbs_node, {b.sbbs, "1"}, {{"QSCAN_USERS", "wwiv:" + lst}}, lst},
      {"QSCAN_USERS a directory", b.sbbs_node, {"x", "1"}, {{"QSCAN_USERS", "synchronet:.."}}, tab},
      {"CHAIN.TXT line 18", b.wwiv_node, {"nowhere", "1"}, {}, lst},
      {"WWIV by config.json", b.wwiv_node, {b.wwiv, "1"}, {}, lst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(StartIn(c.cwd, c.args, c.env), -1) << ConsoleBytes();
    EXPECT_TRUE(UsingBoardBase);
    EXPECT_EQ(BoardBase.file, c.file);
    const std::string kind = c.file == tab ? "synchronet:" : "wwiv:";
    EXPECT_TRUE(ConsoleHas(" users from " + kind + c.file + ".")) << ConsoleBytes();
  }
}

TEST(BoardBaseStartTest, NoBaseAnywhereIsTheConfigTgMessage) {
  Boards b;
  TempDir empty;
  EXPECT_EQ(StartIn(empty.path, {"nowhere", "1"}), 1);
  EXPECT_TRUE(ConsoleHas("nowhere\\Config.Tg was not found, aborting ..."));
  EXPECT_TRUE(sim::Diagnostics().empty());
  // A place with a board's files but no base: what was looked for is said.
  Put(empty.path + "ctrl/main.ini", "name=x\n");
  EXPECT_EQ(StartIn(empty.path, {"nowhere", "1"}), 1);
  ASSERT_EQ(sim::Diagnostics().size(), 1u);
  EXPECT_NE(sim::Diagnostics()[0].find("looked for .: ctrl/ with data/user/user.tab"),
            std::string::npos)
      << sim::Diagnostics()[0];
  // A setting that names nothing, or no kind.
  for (const std::string& value :
       std::vector<std::string>{"synchronet:" + empty.path, "sbbs:/x", "wwiv:", "nokind"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(StartIn(b.sbbs_node, {b.sbbs, "1"}, {{"QSCAN_USERS", value}}), 1);
    EXPECT_TRUE(ConsoleHas("QSCAN_USERS names no user base, aborting ..."));
    ASSERT_FALSE(sim::Diagnostics().empty());
    EXPECT_EQ(sim::Diagnostics()[0].find("qscan: QSCAN_USERS=" + value), 0u);
  }
}

TEST(BoardBaseStartTest, TheBoardsNameAndTheDropFiles) {
  Boards b;
  const struct {
    const char* what;
    std::string cwd, dir;
    std::map<std::string, std::string> env;
    std::string name;
  } cases[] = {
      {"main.ini", b.sbbs_node, b.sbbs, {}, "Vertrauen"},
      {"config.json", b.wwiv_node, b.wwiv, {}, "Sample WWIV"},
      {"the setting wins",
       b.wwiv_node,
       b.wwiv,
       {{"QSCAN_BOARD_NAME", "Caf\xC3\xA9 Board"}},
       "Caf\x82 Board"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(StartIn(c.cwd, {c.dir, "1", "50"}, c.env), -1);
    EXPECT_EQ(DoorState.BbsName, c.name);
  }
  // Without a name in the board's configuration, CHAIN.TXT's line 22.
  Put(b.wwiv + "config.json", R"({"config": {"datadir": "data"}})");
  ASSERT_EQ(StartIn(b.wwiv_node, {b.wwiv, "1"}), -1);
  EXPECT_EQ(DoorState.BbsName, "Sample WWIV (chain)");
  EXPECT_EQ(DoorState.SecurityLevel, 60);
  EXPECT_EQ(DoorState.SecondsLeft, 2700);
  EXPECT_EQ(DoorState.UserName, "Jane Doe");
  EXPECT_EQ(DoorState.UserHandle, "JANE");
  // WWIV's DOOR32.SYS gives seconds on the line of the minutes; other boards' minutes.
  Put(b.wwiv_node + "DOOR32.SYS", Door32("WWIV 5.9.0.3900", 60, 2700));
  ASSERT_EQ(StartIn(b.wwiv_node, {b.wwiv, "1"}), -1);
  EXPECT_EQ(DoorState.SecondsLeft, 2700);
  ASSERT_EQ(StartIn(b.sbbs_node, {b.sbbs, "1"}), -1);
  EXPECT_EQ(DoorState.SecondsLeft, 30 * 60);
}

TEST(BoardBaseStartTest, TheCallLogNamesTheBaseAndItsUsers) {
  Boards b;
  ASSERT_EQ(StartIn(b.sbbs_node, {b.sbbs, "1"}, {{"QSCAN_LOG", "/tmp/x.log"}}), -1);
  ASSERT_FALSE(sim::LogLines().empty());
  const std::string& start = sim::LogLines()[0];
  EXPECT_NE(start.find(" users=\"synchronet:" + b.sbbs + "data/user/user.tab\" user_count=1"),
            std::string::npos)
      << start;
}

TEST(BoardBaseLookupTest, TheScreenOfAFoundUserAndTheNotFoundLine) {
  UtcZone utc;
  Boards b;
  ASSERT_EQ(StartIn(b.sbbs_node, {b.sbbs, "1", "50"}), -1);
  sim::ClearEvents();
  LookUpUser("digital man");
  EXPECT_EQ(RowText(RowStarting("User Information")), "User Information for Digital Man ...");
  EXPECT_EQ(RowText(RowStarting("Real Name:")), "Real Name:   Rob Swindell");
  EXPECT_EQ(RowText(RowStarting("Location:")),
            "Location:    Yorba Linda, CA               Language:     es");
  EXPECT_EQ(RowText(RowStarting("Birthdate:")),
            "Birthdate:   01/31/70                      Gender:       Male");
  EXPECT_EQ(RowText(RowStarting("Last Call:")),
            "Last Call:   5/01/2026 at 21:03:11         First Call:   12/31/99");
  EXPECT_EQ(RowText(RowStarting("Total Time:")),
            "Total Time:  98765                         Total Calls:  1234");
  EXPECT_EQ(sim::Diagnostics(), std::vector<std::string>{});

  for (const char* name : {"gone user", "nobody"}) {
    SCOPED_TRACE(name);
    sim::ClearEvents();
    LookUpUser(name);
    EXPECT_NE(RowStarting(std::string("The username \"") + name + "\" does no exist on Vertrauen"),
              0);
  }
}

TEST(BoardBaseLookupTest, FieldsTheBoardDoesNotKeepStayEmpty) {
  userbase::UserInfo info;
  info.name = "Bare";
  info.gender = userbase::Gender::kNeither;
  const InfoTexts t = BoardTexts(info);
  for (const std::string* text : {&t.RealName, &t.Location, &t.Language, &t.Birthdate, &t.Gender,
                                  &t.LastCall, &t.FirstCall, &t.TotalTime, &t.TotalCalls})
    EXPECT_EQ(*text, "");
  info.birth_date = userbase::Date{2005, 6, 15};
  info.first_call = userbase::Moment{86400 * 365, false};
  info.gender = userbase::Gender::kFemale;
  const InfoTexts u = BoardTexts(info);
  EXPECT_EQ(u.Birthdate, "06/15/05");
  EXPECT_EQ(u.FirstCall, "01/01/71");
  EXPECT_EQ(u.Gender, "Female");
}

TEST(BoardBaseLookupTest, WwivShowsTheBoardsProperCaseAndNeitherGender) {
  UtcZone utc;
  Boards b;
  ASSERT_EQ(StartIn(b.wwiv_node, {b.wwiv, "1", "50"}), -1);
  sim::ClearEvents();
  LookUpUser("JOHN SMITH");
  EXPECT_EQ(RowText(RowStarting("User Information")), "User Information for John Smith ...");
  EXPECT_EQ(RowText(RowStarting("Birthdate:")),
            "Birthdate:   04/12/05                      Gender:");
  EXPECT_EQ(RowText(RowStarting("Location:")),
            "Location:    Springfield, IL               Language:");
}

// The board's writer holding the record for good: about 10 s of retries, then the runtime's
// error 5 with the file named; a record that does not decode is error 106, the record named.
TEST(BoardBaseLookupTest, ALockHeldForGoodAndABadRecordEndTheCall) {
  Boards b;
  ASSERT_EQ(StartIn(b.sbbs_node, {b.sbbs, "1"}), -1);
  const std::string tab = b.sbbs + "data/user/user.tab";
  {
    const int fd = ::open(tab.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1000;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    const int64_t before = plat::MonotonicMs();
    EXPECT_EQ(ExitCodeOf([] { LookUpUser("digital man"); }), 5);
    const int64_t waited = plat::MonotonicMs() - before;
    EXPECT_GE(waited, 10000);
    EXPECT_LT(waited, 11000);
    EXPECT_EQ(sim::ExitReport().find("Runtime error 5 at"), 0u) << sim::ExitReport();
    ASSERT_FALSE(sim::Diagnostics().empty());
    EXPECT_EQ(sim::Diagnostics().back(), "qscan: " + tab + ": locked by the board for 10 seconds");
    ::close(fd);
  }
  auto bad = DigitalMan();
  bad[sbbs::kTabLastOn] = "yesterday";
  Put(tab, TabRecord(bad));
  ASSERT_EQ(StartIn(b.sbbs_node, {b.sbbs, "1"}), -1);
  EXPECT_EQ(ExitCodeOf([] { LookUpUser("digital man"); }), 106);
  EXPECT_EQ(sim::Diagnostics().back(),
            "qscan: " + tab +
                ": record 1: LASTON \"yesterday\" is no date and time (YYYYMMDDThhmm[ss]Z)");
}

TEST(BoardBaseSettingsTest, UsersSettingAndUtf8Names) {
  userbase::Kind k{};
  std::string path;
  ASSERT_TRUE(ParseUsersSetting("wwiv:/bbs/data/user.lst", &k, &path));
  EXPECT_EQ(k, userbase::Kind::kWwiv);
  EXPECT_EQ(path, "/bbs/data/user.lst");
  ASSERT_TRUE(ParseUsersSetting("telegard:C:\\TG", &k, &path));
  EXPECT_EQ(path, "C:\\TG");
  for (const char* bad : {"wwiv", "wwiv:", ":x", "WWIV:/x", "sbbs:/x"})
    EXPECT_FALSE(ParseUsersSetting(bad, &k, &path)) << bad;
  EXPECT_EQ(Utf8ToCp437("Gen\xC3\xA8ve \xE2\x98\x83 \xFF!"),
            "Gen\x8A"
            "ve ? ?!");
  EXPECT_EQ(BaseName(userbase::Kind::kSynchronet, "/s/u.tab"), "synchronet:/s/u.tab");
}

}  // namespace
