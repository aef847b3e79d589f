// The lookup in Users.Idx and Users.Dat: decoding, matching, the messages and the file errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/startup.h"
#include "host/host_state.h"
#include "host/lookup.h"
#include "pcenv/pcenv.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/sim/sim.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using namespace hostfix;

// User files in a temporary data directory; DataDir points at it.
struct UserFiles {
  TempDir dir;
  void Write(const Bytes& index, const Bytes& users) {
    WriteFile(dir.path + "Users.Idx", index);
    WriteFile(dir.path + "Users.Dat", users);
    DataDir = dir.path;
  }
};

// The simulated PC with the door open for a local call.
void OpenLocalDoor(const std::function<void(sim::Probes&)>& probes = {}) {
  StartPc({}, probes);
  DoorState.BbsName = "My Board";
  DoorState.ComPort = 1;
  DoorState.BaudRate = 0;
  DoorState.GraphicsMode = 1;
  DoorState.SecondsLeft = 3600;
  DoorStart(25);
  sim::ClearEvents();
}

TEST(LookupDecodeTest, FieldsAndOversizedLengthBytes) {
  UserFields u;
  u.last_call = -2;
  u.total_time = 70000;
  u.total_calls = 65535;
  u.gender = 'F';
  Bytes b = UserBytes(u);
  UserRecord r = DecodeUserRecord(b.data());
  EXPECT_EQ(r.Name, "John Smith");
  EXPECT_EQ(r.RealName, "Jonathan Q. Smith");
  EXPECT_EQ(r.Location, "Springfield, USA");
  EXPECT_EQ(r.LastCall, -2);
  EXPECT_EQ(r.FirstCall, "01/02/93");
  EXPECT_EQ(r.Birthdate, "07/04/70");
  EXPECT_EQ(r.Gender, 'F');
  EXPECT_EQ(r.TotalTime, 70000);
  EXPECT_EQ(r.TotalCalls, 65535);
  EXPECT_EQ(r.Language, "ENGLISH");
  EXPECT_TRUE(std::equal(b.begin(), b.end(), r.Raw.begin()));

  // Every length byte at 255: each text is cut to its room and nothing past the record is
  // read (the buffer is exactly one record long).
  std::vector<uint8_t> full(kUserRecordSize);
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>('a' + i % 26);
  for (size_t at : {0, 37, 105, 214, 232, 684}) full[at] = 255;
  auto chars = [&](size_t from, size_t n) {
    return std::string(reinterpret_cast<const char*>(full.data() + from), n);
  };
  r = DecodeUserRecord(full.data());
  EXPECT_EQ(r.Name, chars(1, 36));
  EXPECT_EQ(r.RealName, chars(38, 67));
  EXPECT_EQ(r.Location, chars(106, 104));
  EXPECT_EQ(r.FirstCall, chars(215, 17));
  EXPECT_EQ(r.Birthdate, chars(233, 8));
  EXPECT_EQ(r.Language, chars(685, 9));

  std::vector<uint8_t> entry(kIndexEntrySize, 'X');
  entry[0] = 200;
  entry[37] = 0xFE;
  entry[38] = 0xFF;
  UserIndexEntry e = DecodeIndexEntry(entry.data());
  EXPECT_EQ(e.Name, std::string(36, 'X'));
  EXPECT_EQ(e.RecordNumber, -2);
}

TEST(FindUserTest, MatchingRules) {
  std::vector<UserFields> users(3);
  users[0].name = "John Smith";
  users[1].name =
      "M\x8E"
      "dchen";
  users[2].name = "Second Of Two";
  Bytes index = IndexBytes({{"JOHN SMITH", 0},
                            {"M\x8E"
                             "DCHEN",
                             1},
                            {"TWICE", -1},
                            {"TWICE", 2},
                            {"PAIR", 2},
                            {"PAIR", 0},
                            {"NO RECORD", -1}});
  struct Case {
    std::string typed;
    bool found;
    std::string name;
  } cases[] = {
      {"john smith", true, "John Smith"},
      {"JOHN SMITH", true, "John Smith"},
      {"JOHN SMITH ", false, ""},
      {" JOHN SMITH", false, ""},
      {"JOHN  SMITH", false, ""},
      {"JOHN", false, ""},
      {"m\x84"
       "dchen",
       true,
       "M\x8E"
       "dchen"},             // lower-case umlaut upper-cased by the country table
      {"TWICE", false, ""},  // the first entry decides, though it has no record
      {"pair", true, "Second Of Two"},
      {"NO RECORD", false, ""},
      {"", false, ""},
  };
  UserFiles files;
  files.Write(index, UsersBytes(users));
  StartPc();
  for (const Case& c : cases) {
    UserRecord r;
    r.Name = "untouched";
    EXPECT_EQ(FindUser(c.typed, &r), c.found) << c.typed;
    EXPECT_EQ(r.Name, c.found ? c.name : "untouched") << c.typed;
  }
}

TEST(FindUserTest, EmptyIndexFindsNobody) {
  UserFiles files;
  files.Write({}, UsersBytes({UserFields{}}));
  StartPc();
  UserRecord r;
  EXPECT_FALSE(FindUser("JOHN SMITH", &r));
  EXPECT_EQ(plat::FileMode(), 0x42);
}

TEST(FindUserTest, LargeIndexAcrossReadBlocks) {
  std::vector<IndexItem> items;
  for (int i = 0; i < 3500; ++i) items.push_back({"USER " + std::to_string(i), int16_t(i % 3)});
  // The same name twice, on both sides of a block edge: the first (no record) decides.
  items[1500] = {"SPLIT", -1};
  items[1700] = {"SPLIT", 1};
  std::vector<UserFields> users(3);
  for (int i = 0; i < 3; ++i) users[i].name = "R" + std::to_string(i);
  UserFiles files;
  files.Write(IndexBytes(items), UsersBytes(users));
  StartPc();
  for (int target : {0, 1679, 1680, 1681, 3359, 3360, 3499}) {
    UserRecord r;
    ASSERT_TRUE(FindUser("user " + std::to_string(target), &r)) << target;
    EXPECT_EQ(r.Name, "R" + std::to_string(target % 3)) << target;
  }
  UserRecord r;
  EXPECT_FALSE(FindUser("SPLIT", &r));
  EXPECT_FALSE(FindUser("USER 3500", &r));
}

// The index scan tests the first eight or four bytes of each entry, or eight bytes of groups of
// entries at once (a name of under three characters, or one that fills its room), before it
// compares names: it must find exactly the entry that a plain comparison of each stored name
// finds. Each entry here has
// a record of its own, named after the entry's place.
TEST(FindUserTest, ScanFindsTheFirstEntryAPlainComparisonFinds) {
  const std::string full(36, 'Q');
  auto entry = [](const std::string& name, uint8_t length_byte, uint8_t fill) {
    Bytes e(kIndexEntrySize, fill);
    e[kIndexNameAt] = length_byte;
    for (size_t i = 0; i < name.size(); ++i) e[kIndexNameAt + 1 + i] = uint8_t(name[i]);
    return e;
  };
  std::vector<Bytes> entries;
  // Fillers around the cases put them at every place of a group and in a short last group.
  for (int i = 0; i < 13; ++i) {
    const std::string name = "FILLER " + std::to_string(i);
    entries.push_back(entry(name, uint8_t(name.size()), 0));
  }
  entries.push_back(entry("AL", 2, 0xAA));               // 13: bytes after the name not zero
  entries.push_back(entry("ABCDEF\xC1", 7, 0));          // 14: only the top bit of byte 7 differs
  entries.push_back(entry("ABCDEFA", 7, 0));             // 15
  entries.push_back(entry(full, 200, 0));                // 16: an oversized length byte, cut
  entries.push_back(entry(full, 36, 0));                 // 17: the same name, later
  entries.push_back(entry("ABCDEFGH", 8, 0));            // 18: equal in the first 8 bytes...
  entries.push_back(entry("ABCDEFGI", 8, 0));            // 19: ...not after
  entries.push_back(entry("TWIN", 4, 0));                // 20 and 21 in one group: the
  entries.push_back(entry("TWIN", 4, 0));                //    first decides
  entries.push_back(entry("LONGER THAN SEVEN", 17, 0));  // 22
  for (int i = 0; i < 8; ++i) entries.push_back(entry("B" + std::to_string(i), 2, 0));
  entries.push_back(entry("LAST", 4, 0));    // 31: the last of a whole group
  entries.push_back(entry("TAIL A", 6, 0));  // 32 and 33 after the whole groups
  entries.push_back(entry("TAIL B", 6, 0));
  Bytes index;
  std::vector<UserFields> users(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i][kIndexRecordAt] = uint8_t(i);
    entries[i][kIndexRecordAt + 1] = 0;
    index.insert(index.end(), entries[i].begin(), entries[i].end());
    users[i].name = "R" + std::to_string(i);
  }
  ASSERT_NE(entries.size() % 8, 0u);
  struct Case {
    std::string typed;
    int place;  // -1: not found
  } cases[] = {
      {"al", 13},          {"abcdefa", 15},   {full, 16},      {"abcdefgh", 18},
      {"abcdefgi", 19},    {"abcdefg", -1},   {"twin", 20},    {"longer than seven", 22},
      {"longer than", -1}, {"b0", 23},        {"b7", 30},      {"last", 31},
      {"filler 0", 0},     {"filler 12", 12}, {"a", -1},       {"ABCDEF\xC1", 14},
      {"ALA", -1},         {"B", -1},         {"filler 1", 1}, {"tail b", 33},
      {"tail c", -1},      {"twi", -1},       {"tail a", 32},  {"filler", -1},
  };
  UserFiles files;
  files.Write(index, UsersBytes(users));
  StartPc();
  for (const Case& c : cases) {
    UserRecord r;
    EXPECT_EQ(FindUser(c.typed, &r), c.place >= 0) << c.typed;
    if (c.place >= 0) {
      EXPECT_EQ(r.Name, "R" + std::to_string(c.place)) << c.typed;
    }
  }
}

TEST(FindUserTest, OpenModesFollowFileSharing) {
  UserFiles files;
  files.Write(IndexBytes({{"JOHN SMITH", 0}}), UsersBytes({UserFields{}}));
  StartPc({}, [](sim::Probes& p) { p.share_al = 0; });
  UserRecord r;
  EXPECT_TRUE(FindUser("JOHN SMITH", &r));
  EXPECT_EQ(plat::FileMode(), 2);

  StartPc();
  EXPECT_TRUE(FindUser("JOHN SMITH", &r));
  EXPECT_EQ(plat::FileMode(), 0x42);
  // With sharing, another process writing the index keeps it from being opened.
  WriteLockHolder lock(files.dir.path + "Users.Idx");
  EXPECT_EQ(ExitCodeOf([&] { FindUser("JOHN SMITH", &r); }), 5);
}

TEST(FindUserTest, FileErrorsEndTheProcess) {
  Bytes one_user = UsersBytes({UserFields{}});
  Bytes part = IndexBytes({{"JOHN SMITH", 0}});
  part.resize(part.size() + 20, 0);
  Bytes full_block_and_part;
  {
    std::vector<IndexItem> items(1680, {"SOMEONE", 0});
    full_block_and_part = IndexBytes(items);
    full_block_and_part.resize(full_block_and_part.size() + 38, 0);
  }
  struct Case {
    const char* what;
    bool has_index;
    Bytes index;
    bool has_users;
    std::string name;
    int code;
    std::string report;
    std::string diagnostic;  // after the path of the file: the reason ("" for none)
  } cases[] = {
      {"no index",
       false,
       {},
       true,
       "JOHN SMITH",
       2,
       "Runtime error 2 at 0003:1A04.",
       "Users.Idx: No such file or directory"},
      {"no users file", true, IndexBytes({{"JOHN SMITH", 0}}), false, "JOHN SMITH", 2,
       "Runtime error 2 at 0003:1B21.", "Users.Dat: No such file or directory"},
      {"record past the end", true, IndexBytes({{"JOHN SMITH", 1}}), true, "JOHN SMITH", 100,
       "Runtime error 100 at 0003:1B63.", "Users.Dat: ends before the end of the record"},
      {"negative record", true, IndexBytes({{"JOHN SMITH", -5}}), true, "JOHN SMITH", 100,
       "Runtime error 100 at 0003:1B63.", "Users.Dat: ends before the end of the record"},
      {"part-entry, no match before it", true, part, true, "NOBODY", 100,
       "Runtime error 100 at 0003:1A92.", "Users.Idx: ends before the end of the record"},
      {"part-entry after a full block", true, full_block_and_part, true, "NOBODY", 100,
       "Runtime error 100 at 0003:1A92.", "Users.Idx: ends before the end of the record"},
      {"part-entry after the match", true, part, true, "JOHN SMITH", -1, "", ""},
  };
  for (const Case& c : cases) {
    UserFiles files;
    files.Write(c.index, one_user);
    if (!c.has_index) fs::remove(files.dir.path + "Users.Idx");
    if (!c.has_users) fs::remove(files.dir.path + "Users.Dat");
    StartPc();
    UserRecord r;
    EXPECT_EQ(ExitCodeOf([&] { FindUser(c.name, &r); }), c.code) << c.what;
    EXPECT_EQ(sim::ExitReport(), c.report) << c.what;
    // The sysop is told which file, where it was looked for, and why.
    const std::vector<std::string> want =
        c.diagnostic.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{"qscan: " + files.dir.path + c.diagnostic};
    EXPECT_EQ(sim::Diagnostics(), want) << c.what;
  }
}

TEST(LookUpUserTest, AnnouncesAndShowsTheUser) {
  UserFiles files;
  files.Write(IndexBytes({{"JOHN SMITH", 0}}), UsersBytes({UserFields{}}));
  OpenLocalDoor();
  LookUpUser("john smith");
  std::vector<std::string> lines = ConsoleLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Looking up John Smith ...");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "User Information for John Smith ...");
  EXPECT_EQ(FoundUser.Name, "John Smith");
  int row = RowStarting("Looking up");
  ASSERT_GT(row, 0);
  EXPECT_EQ(sim::AttrAt(1, row), 7);
  EXPECT_EQ(sim::AttrAt(12, row), 15);
  EXPECT_EQ(sim::AttrAt(21, row), 15);
  EXPECT_EQ(sim::AttrAt(22, row), 8);
  EXPECT_EQ(sim::AttrAt(25, row), 8);
}

TEST(LookUpUserTest, NotFoundLineNamesTheBoard) {
  UserFiles files;
  files.Write(IndexBytes({{"JOHN SMITH", 0}}), UsersBytes({UserFields{}}));
  OpenLocalDoor();
  LookUpUser("JOHN SMITH ");
  EXPECT_EQ(ConsoleBytes(),
            "\r\nLooking up John Smith  ...\r\n\r\n"
            "The username \"JOHN SMITH \" does no exist on My Board\r\n\r\n");
  int row = RowStarting("The username");
  ASSERT_GT(row, 0);
  EXPECT_EQ(sim::AttrAt(1, row), 7);
  EXPECT_EQ(sim::AttrAt(14, row), 7);   // the opening quotation mark
  EXPECT_EQ(sim::AttrAt(15, row), 15);  // the name as typed
  EXPECT_EQ(sim::AttrAt(25, row), 15);  // its trailing space
  EXPECT_EQ(sim::AttrAt(26, row), 7);
  EXPECT_EQ(sim::AttrAt(45, row), 15);  // the board's name
}

}  // namespace
