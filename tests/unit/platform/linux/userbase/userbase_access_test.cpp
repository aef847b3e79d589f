// The boards' user bases on the file system: where each is found, how a name is looked up
// through the index, with the board's locks held by a writer, and what a damaged file gives.
#include "platform/linux/userbase/userbase_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "unit/host/host_fixture.h"
#include "unit/userbase/userbase_fixture.h"

namespace {

using namespace ubfix;
using hostfix::TempDir;
using plat::UserLookup;

void Write(const std::string& path, const std::string& bytes) {
  hostfix::WriteFile(path, hostfix::Bytes(bytes.begin(), bytes.end()));
}

// A Synchronet board: root/ctrl/main.ini, root/data/user/user.tab and name.dat.
struct SbbsBoard {
  TempDir root;
  std::string user_dir = root.path + "data/user/";
  std::vector<std::map<size_t, std::string>> users;
  std::vector<std::string> aliases;  // name.dat; by default the users' aliases

  void Add(std::map<size_t, std::string> fields) {
    fields[0] = std::to_string(users.size() + 1);
    aliases.push_back(fields[sbbs::kTabAlias]);
    users.push_back(std::move(fields));
  }
  void Write() const {
    Write(root.path + "ctrl/main.ini", "name=Vertrauen\n");
    std::string tab, names;
    for (const auto& u : users) tab += TabRecord(u);
    for (const auto& a : aliases) names += NameSlot(a);
    ::Write(user_dir + "user.tab", tab);
    ::Write(user_dir + "name.dat", names);
  }
  plat::UserBase Base() const {
    plat::UserBase b;
    std::string looked;
    EXPECT_TRUE(plat::userbases::Locate(root.path, std::nullopt, &b, &looked)) << looked;
    return b;
  }

 private:
  static void Write(const std::string& path, const std::string& bytes) { ::Write(path, bytes); }
};

std::map<size_t, std::string> Alias(const std::string& alias, const std::string& misc = "0") {
  auto f = DigitalMan();
  f[sbbs::kTabAlias] = alias;
  f[sbbs::kTabMisc] = misc;
  return f;
}

struct Lookup {
  UserLookup answer;
  userbase::UserInfo info;
  plat::UserBaseError error;
};
Lookup Find(const plat::UserBase& base, const std::string& name) {
  Lookup l;
  l.answer = plat::userbases::Find(base, name, &l.info, &l.error);
  return l;
}

// Names typed, and what each lookup gives: the name shown when found.
struct NameCase {
  const char* typed;
  UserLookup answer;
  const char* name;
};
void ExpectLookups(const plat::UserBase& base, uint32_t count, const std::vector<NameCase>& cases) {
  uint32_t users = 0;
  plat::UserBaseError error;
  ASSERT_TRUE(plat::userbases::Open(base, &users, &error)) << error.text;
  EXPECT_EQ(users, count);
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.typed);
    const Lookup l = Find(base, c.typed);
    EXPECT_EQ(l.answer, c.answer) << l.error.text;
    if (c.answer == UserLookup::kFound) {
      EXPECT_EQ(l.info.name, c.name);
    }
  }
}

// A write lock as the boards take them, on another open of the file: Synchronet's on a byte
// range of one record (an open-file-description lock), WWIV's flock on the whole file.
struct RecordWriter {
  int fd;
  RecordWriter(const std::string& path, off_t start, off_t len) {
    fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  }
  ~RecordWriter() { ::close(fd); }
};
struct FileWriter {
  int fd;
  explicit FileWriter(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~FileWriter() { ::close(fd); }
};

TEST(UserbaseLocateTest, EachBoardByTheFilesItKeeps) {
  TempDir t;
  const std::string tab = t.path + "s/data/user/user.tab";
  Write(tab, TabRecord(DigitalMan()));
  Write(t.path + "s/ctrl/main.ini", "name=x\n");
  Write(t.path + "old/data/user/user.dat", DatRecord({}));
  Write(t.path + "w/config.json", R"({"config": {"datadir": "d"}})");
  Write(t.path + "w/d/user.lst", std::string(1024, '\0'));
  Write(t.path + "w2/data/user.lst", std::string(1024, '\0'));
  const struct {
    std::string place;
    std::optional<userbase::Kind> kind;
    bool found;
    std::string file, dir;
  } cases[] = {
      {t.path + "s", std::nullopt, true, tab, t.path + "s"},
      {t.path + "s/", std::nullopt, true, tab, t.path + "s"},
      {t.path + "s/data", std::nullopt, true, tab, t.path + "s"},
      {t.path + "s/data/user", std::nullopt, true, tab, t.path + "s"},
      {tab, std::nullopt, true, tab, t.path + "s"},
      {t.path + "s/data/../data", userbase::Kind::kSynchronet, true, tab, t.path + "s"},
      {t.path + "s", userbase::Kind::kWwiv, false, "", ""},
      {t.path + "old/data", std::nullopt, true, t.path + "old/data/user/user.dat", t.path + "old"},
      {t.path + "w", std::nullopt, true, t.path + "w/d/user.lst", t.path + "w"},
      {t.path + "w/d", std::nullopt, true, t.path + "w/d/user.lst", t.path + "w"},
      {t.path + "w2/data", std::nullopt, true, t.path + "w2/data/user.lst", ""},
      {t.path + "w2/data/user.lst", userbase::Kind::kWwiv, true, t.path + "w2/data/user.lst", ""},
      {t.path + "nowhere", std::nullopt, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    plat::UserBase b;
    std::string looked;
    ASSERT_EQ(plat::userbases::Locate(c.place, c.kind, &b, &looked), c.found) << looked;
    if (!c.found) continue;
    EXPECT_EQ(b.file, c.file);
    EXPECT_EQ(b.dir, c.dir.empty() ? c.dir : c.dir.substr(0, c.dir.find_last_not_of('/') + 1));
  }
  // What was looked for is said where a board's files are, or a kind was asked for.
  plat::UserBase b;
  std::string looked;
  EXPECT_FALSE(plat::userbases::Locate(t.path + "nowhere", std::nullopt, &b, &looked));
  EXPECT_EQ(looked, "");
  EXPECT_FALSE(plat::userbases::Locate(t.path + "s", userbase::Kind::kWwiv, &b, &looked));
  EXPECT_NE(looked.find("config.json"), std::string::npos);
}

TEST(UserbaseSynchronetTest, NamesByCase) {
  SbbsBoard board;
  board.Add(Alias("Digital Man"));
  board.Add(Alias("Deleted Dan", "41"));
  board.Add(Alias("Idle Ida", "40"));
  board.Add(Alias("Bj\x94rn"));
  board.Add(Alias("Twin"));
  board.Add(Alias("Twin"));
  board.aliases[1] = "";                 // the board blanks a deleted user's slot
  board.users[4][sbbs::kTabMisc] = "1";  // the first Twin is deleted, its slot not yet blank
  board.Write();
  ExpectLookups(board.Base(), 5,  // the users the index names: the blanked slot is not one
                {
                    {"digital man", UserLookup::kFound, "Digital Man"},
                    {"DIGITAL MAN", UserLookup::kFound, "Digital Man"},
                    {"digital man ", UserLookup::kNotFound, ""},
                    {"digital", UserLookup::kNotFound, ""},
                    {"deleted dan", UserLookup::kNotFound, ""},
                    {"idle ida", UserLookup::kNotFound, ""},
                    {"BJ\x99RN", UserLookup::kFound, "Bj\x94rn"},
                    {"twin", UserLookup::kFound, "Twin"},
                    {"", UserLookup::kNotFound, ""},
                });
}

TEST(UserbaseSynchronetTest, AStaleOrMissingIndexStillFindsTheRecord) {
  SbbsBoard board;
  board.Add(Alias("Old Name"));
  board.Add(Alias("Digital Man"));
  board.aliases[0] = "Digital Man";  // the slot of a user who has since changed the alias
  board.Write();
  Lookup l = Find(board.Base(), "digital man");
  ASSERT_EQ(l.answer, UserLookup::kFound);
  EXPECT_EQ(l.info.name, "Digital Man");
  std::filesystem::remove(board.user_dir + "name.dat");
  EXPECT_EQ(Find(board.Base(), "old name").answer, UserLookup::kFound);
  uint32_t users = 0;  // without an index to count, the records
  plat::UserBaseError error;
  ASSERT_TRUE(plat::userbases::Open(board.Base(), &users, &error));
  EXPECT_EQ(users, 2u);
  EXPECT_EQ(Find(board.Base(), "nobody").answer, UserLookup::kNotFound);
}

TEST(UserbaseSynchronetTest, DamagedFilesNameTheFileAndTheRecord) {
  const struct {
    const char* what;
    std::function<void(SbbsBoard*)> spoil;
    int code;
    std::string text;
  } cases[] = {
      {"user.tab cut mid-record",
       [](SbbsBoard* b) { std::filesystem::resize_file(b->user_dir + "user.tab", 1500); }, 100,
       "user.tab: record 2 is cut short (the file ends after 1500 bytes)"},
      {"a record that does not decode",
       [](SbbsBoard* b) {
         b->users[1][sbbs::kTabLogons] = "many";
         b->Write();
       },
       106, "user.tab: record 2: LOGONS \"many\" is not a number"},
      {"name.dat cut",
       [](SbbsBoard* b) { std::filesystem::resize_file(b->user_dir + "name.dat", 40); }, 100,
       "name.dat: record 2 is cut short"},
      {"name.dat may not be read",
       [](SbbsBoard* b) {
         std::filesystem::remove(b->user_dir + "name.dat");
         std::filesystem::create_directory(b->user_dir + "name.dat");
       },
       5, "name.dat: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SbbsBoard board;
    board.Add(Alias("First"));
    board.Add(Alias("Digital Man"));
    board.Write();
    c.spoil(&board);
    const Lookup l = Find(board.Base(), "digital man");
    EXPECT_EQ(l.answer, UserLookup::kError);
    EXPECT_EQ(l.error.code, c.code);
    EXPECT_NE(l.error.text.find(c.text), std::string::npos) << l.error.text;
    EXPECT_EQ(l.error.text.find("PASSWORD"), std::string::npos);
  }
}

TEST(UserbaseSynchronetTest, TheRecordLockedByTheBoardIsNotReadUntilLetGo) {
  SbbsBoard board;
  board.Add(Alias("First"));
  board.Add(Alias("Digital Man"));
  board.Write();
  const plat::UserBase base = board.Base();
  {
    RecordWriter writer(base.file, 1000, 1000);
    EXPECT_EQ(Find(base, "digital man").answer, UserLookup::kLocked);
    EXPECT_EQ(Find(base, "first").answer, UserLookup::kFound);  // another record
  }
  EXPECT_EQ(Find(base, "digital man").answer, UserLookup::kFound);
  // The door's own lock is let go at once: the board can lock the record again.
  RecordWriter after(base.file, 1000, 1000);
}

TEST(UserbaseSynchronetTest, OldUserDatWithTheSameIndex) {
  TempDir root;
  std::string dat = DatRecord({{sbbs::kDatAliasAt, "Gone"}, {sbbs::kDatMiscAt, "1"}}) +
                    DatRecord({{sbbs::kDatAliasAt, "Digital Man"},
                               {sbbs::kDatLocationAt, "Yorba Linda, CA"},
                               {sbbs::kDatLastOnAt, "69f5150f"}});
  Write(root.path + "data/user/user.dat", dat);
  Write(root.path + "data/user/name.dat", NameSlot("") + NameSlot("Digital Man"));
  plat::UserBase base;
  std::string looked;
  ASSERT_TRUE(plat::userbases::Locate(root.path + "data", std::nullopt, &base, &looked));
  uint32_t users = 0;
  plat::UserBaseError error;
  ASSERT_TRUE(plat::userbases::Open(base, &users, &error));
  EXPECT_EQ(users, 1u);
  const Lookup l = Find(base, "Digital Man");
  ASSERT_EQ(l.answer, UserLookup::kFound) << l.error.text;
  EXPECT_EQ(l.info.location, "Yorba Linda, CA");
  EXPECT_EQ(Find(base, "gone").answer, UserLookup::kNotFound);
  RecordWriter writer(base.file, 834, 834);
  EXPECT_EQ(Find(base, "Digital Man").answer, UserLookup::kLocked);
}

TEST(UserbaseSynchronetTest, TimesAreShownInLocalTime) {
  SbbsBoard board;
  board.Add(Alias("Digital Man"));
  board.Write();
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "EST5", 1);
  tzset();
  const Lookup l = Find(board.Base(), "digital man");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_EQ(l.answer, UserLookup::kFound);
  EXPECT_FALSE(l.info.last_call->utc);
  EXPECT_EQ(l.info.last_call->seconds, 1777669391 - 5 * 3600);
  EXPECT_EQ(plat::userbases::BoardName(board.Base()), "Vertrauen");
}

// A WWIV board: root/config.json, root/data/user.lst (record 0 empty) and names.lst.
struct WwivBoard {
  TempDir root;
  std::string data = root.path + "data/";
  std::vector<WwivUser> users;
  std::vector<std::pair<std::string, uint16_t>> names;  // by default the active users, sorted

  void Write(bool with_names = true) const {
    ::Write(root.path + "config.json",
            R"({"config": {"systemname": "Sample WWIV", "datadir": "data"}})");
    std::string lst(wwiv::kUserRecordSize, '\0');
    for (const WwivUser& u : users) lst += WwivRecord(u);
    ::Write(data + "user.lst", lst);
    std::string idx;
    for (const auto& [name, n] : names) idx += NamesEntry(name, n);
    if (with_names) ::Write(data + "names.lst", idx);
  }
  void Add(WwivUser u) {
    users.push_back(u);
    if ((u.inact & 1) == 0) names.emplace_back(u.name, users.size());
  }
  plat::UserBase Base() const {
    plat::UserBase b;
    std::string looked;
    EXPECT_TRUE(plat::userbases::Locate(root.path, std::nullopt, &b, &looked)) << looked;
    return b;
  }
};

WwivUser Named(const std::string& name, uint8_t inact = 0) {
  WwivUser u;
  u.name = name;
  u.inact = inact;
  return u;
}

TEST(UserbaseWwivTest, NamesByCase) {
  WwivBoard board;
  board.Add(Named("JOHN SMITH"));
  board.Add(Named("DELETED DAN", 1));
  board.Add(Named("IDLE IDA", 2));
  board.Add(Named("BJ\x99RN"));
  board.Write();
  EXPECT_EQ(plat::userbases::BoardName(board.Base()), "Sample WWIV");
  ExpectLookups(board.Base(), 3,  // names.lst holds no deleted user
                {
                    {"john smith", UserLookup::kFound, "John Smith"},
                    {"JOHN SMITH", UserLookup::kFound, "John Smith"},
                    {"bj\x94rn", UserLookup::kFound, "Bj\x94rn"},
                    {"deleted dan", UserLookup::kNotFound, ""},
                    {"idle ida", UserLookup::kNotFound, ""},
                    {"john", UserLookup::kNotFound, ""},
                });
}

TEST(UserbaseWwivTest, AnIndexCaughtEmptyShortOrOutOfStepGivesWayToTheUsers) {
  const struct {
    const char* what;
    std::function<void(WwivBoard*)> spoil;
  } cases[] = {
      {"empty",
       [](WwivBoard* b) {
         b->names.clear();
         b->Write();
       }},
      {"short",
       [](WwivBoard* b) {
         b->Write();
         std::filesystem::resize_file(b->data + "names.lst", 40);
       }},
      {"missing", [](WwivBoard* b) { b->Write(false); }},
      {"out of step",
       [](WwivBoard* b) {
         b->names = {{"JOHN SMITH", 1}};
         b->Write();
       }},
      {"beyond the end",
       [](WwivBoard* b) {
         b->names = {{"JOHN SMITH", 9}};
         b->Write();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WwivBoard board;
    board.Add(Named("FIRST"));
    board.Add(Named("JOHN SMITH"));
    c.spoil(&board);
    const Lookup l = Find(board.Base(), "john smith");
    ASSERT_EQ(l.answer, UserLookup::kFound) << l.error.text;
    EXPECT_EQ(l.info.name, "John Smith");
    EXPECT_EQ(Find(board.Base(), "nobody").answer, UserLookup::kNotFound);
  }
}

TEST(UserbaseWwivTest, TheBoardsFlockIsWaitedOutAndOursLetGo) {
  WwivBoard board;
  board.Add(Named("JOHN SMITH"));
  board.Write();
  const plat::UserBase base = board.Base();
  for (const std::string& file : {base.file, board.data + "names.lst"}) {
    SCOPED_TRACE(file);
    {
      FileWriter writer(file);
      EXPECT_EQ(Find(base, "john smith").answer, UserLookup::kLocked);
    }
    EXPECT_EQ(Find(base, "john smith").answer, UserLookup::kFound);
    FileWriter after(file);  // nothing of ours is left holding it
  }
}

TEST(UserbaseWwivTest, DamagedRecordsNameTheFileAndTheRecord) {
  WwivBoard board;
  board.Add(Named("FIRST"));
  WwivUser bad = Named("JOHN SMITH");
  bad.firston = "13/45/99";
  board.Add(bad);
  board.Write();
  Lookup l = Find(board.Base(), "john smith");
  EXPECT_EQ(l.answer, UserLookup::kError);
  EXPECT_EQ(l.error.code, 106);
  EXPECT_NE(l.error.text.find("user.lst: record 2: firston \"13/45/99\" is no date"),
            std::string::npos)
      << l.error.text;
  // Cut in the middle of the last record, the index gone: the scan names the record cut.
  board.users.pop_back();
  board.names.clear();
  board.Write(false);
  std::filesystem::resize_file(board.data + "user.lst", 2 * 1024 + 100);
  l = Find(board.Base(), "john smith");
  EXPECT_EQ(l.answer, UserLookup::kError);
  EXPECT_EQ(l.error.code, 100);
  EXPECT_NE(l.error.text.find("user.lst: record 2 is cut short"), std::string::npos)
      << l.error.text;
}

}  // namespace
