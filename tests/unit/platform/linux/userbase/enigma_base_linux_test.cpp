// ENiGMA½'s SQLite base read on Linux: the match of a typed name, active users only, the
// fields as the screen gets them, the board writing while the door reads (WAL and rollback
// journal), the board's directory left as it was found, and bases that are no ENiGMA½ base.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/linux/userbase/userbase_access.h"
#include "userbase/enigma.h"

namespace {

using plat::UserBase;
using plat::UserBaseError;
using plat::UserLookup;
using userbase::UserInfo;

// ENiGMA½'s tables as core/database.js makes them.
constexpr const char* kSchema =
    "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL, UNIQUE(user_name));"
    "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
    " prop_value VARCHAR, UNIQUE(user_id, prop_name),"
    " FOREIGN KEY(user_id) REFERENCES user(id) ON DELETE CASCADE);"
    "CREATE TABLE user_group_member (group_name VARCHAR NOT NULL, user_id INTEGER NOT NULL,"
    " UNIQUE(group_name, user_id));";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class EnigmaBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qscan-enigma-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::mkdir((dir_ + "/db").c_str(), 0755), 0);
    path_ = dir_ + "/db/user.sqlite3";
    setenv("TZ", "CET-1", 1);  // an hour east of UTC, no daylight saving
    tzset();
  }
  void TearDown() override {
    if (writer_ != nullptr) sqlite3_close(writer_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The base as the board leaves it, in WAL mode (current ENiGMA½) or with a rollback journal.
  void MakeBase(bool wal) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    Exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    Exec(db, kSchema);
    Exec(db, "BEGIN");
    AddUser(db, 1, "Sysop", "2");
    AddUser(db, 2, "Bj\xc3\xb6rn \xc3\x85str\xc3\xb6m", "2");
    AddUser(db, 3, "100% Pure", "2");
    AddUser(db, 4, "Disabled Dan", "0");
    AddUser(db, 5, "Pending Pete", "1");
    AddUser(db, 6, "Locked Lou", "3");
    AddUser(db, 7, "a_b", "2.0");
    AddUser(db, 8, "Bob", "0");  // a disabled Bob and an active BOB: the active one is found
    AddUser(db, 9, "BOB", "2");
    Exec(db, "INSERT INTO user VALUES (10, 'No Status')");
    AddUser(db, 11, "Broken Bea", "2");
    Exec(db,
         "UPDATE user_property SET prop_value = 'lots' WHERE user_id = 11 AND "
         "prop_name = 'login_count'");
    Exec(db, "COMMIT");
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    ASSERT_FALSE(Exists(path_ + "-wal")) << "a stopped board leaves no -wal";
  }

  void AddUser(sqlite3* db, int id, const std::string& name, const std::string& status) {
    Exec(db, "INSERT INTO user VALUES (" + std::to_string(id) + ", '" + name + "')");
    const std::vector<std::pair<std::string, std::string>> props = {
        {"real_name", name + " Real"},
        {"location", "Malm\xc3\xb6, Sverige"},
        {"affiliation", "Lanternfish"},
        {"birthdate", "1956-06-06T00:00:00.000+02:00"},
        {"sex", id % 2 ? "M" : "F"},
        {"account_created", "2020-01-02T03:04:05.000+01:00"},
        {"last_login_timestamp", "2026-05-01T21:03:11.000+00:00"},
        {"login_count", "42.0"},
        {"minutes_online_total_count", "98765"},
        {"account_status", status},
        {"email_address", "never@shown.example"}};
    for (const auto& [k, v] : props)
      Exec(db, "INSERT INTO user_property VALUES (" + std::to_string(id) + ", '" + k + "', '" + v +
                   "')");
  }

  static void Exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << sql << ": " << (err ? err : "");
  }

  UserBase Base() const { return UserBase{userbase::Kind::kEnigma, path_, dir_}; }

  UserLookup Find(const std::string& typed, UserInfo* info, UserBaseError* error) const {
    return plat::userbases::Find(Base(), typed, info, error);
  }

  std::string dir_, path_;
  sqlite3* writer_ = nullptr;
};

TEST_F(EnigmaBaseTest, TypedNamesMatchExactlyWithoutLetterCase) {
  MakeBase(true);
  struct Case {
    const char* typed;  // code page 437, as the door holds what the caller typed
    const char* found;  // the name shown, or nullptr for none
  };
  const Case kCases[] = {
      {"Sysop", "Sysop"},
      {"sYSOP", "Sysop"},
      {"bj\x94rn \x86str\x94m", "Bj\x94rn \x8fstr\x94m"},  // UTF-8 letters fold too
      {"BJ\x99RN \x8fSTR\x99M", "Bj\x94rn \x8fstr\x94m"},
      {"bjorn astrom", nullptr},
      {"100% pure", "100% Pure"},
      {"100%", nullptr},  // % is a letter, never a wildcard
      {"1000 Pure", nullptr},
      {"A_B", "a_b"},
      {"axb", nullptr},     // so is _
      {"Sysop ", nullptr},  // spaces count
      {"bob", "BOB"},
      {"", nullptr},
  };
  for (const Case& c : kCases) {
    UserInfo info;
    UserBaseError error;
    const UserLookup answer = Find(c.typed, &info, &error);
    if (c.found == nullptr) {
      EXPECT_EQ(answer, UserLookup::kNotFound) << c.typed << ": " << error.text;
    } else {
      ASSERT_EQ(answer, UserLookup::kFound) << c.typed << ": " << error.text;
      EXPECT_EQ(info.name, c.found) << c.typed;
    }
  }
}

TEST_F(EnigmaBaseTest, OnlyActiveAccountsAreFound) {
  MakeBase(false);
  for (const char* name : {"Disabled Dan", "Pending Pete", "Locked Lou", "No Status"}) {
    UserInfo info;
    UserBaseError error;
    EXPECT_EQ(Find(name, &info, &error), UserLookup::kNotFound) << name;
  }
  uint32_t users = 0;
  UserBaseError error;
  ASSERT_TRUE(plat::userbases::Open(Base(), &users, &error)) << error.text;
  EXPECT_EQ(users, 11u);
}

TEST_F(EnigmaBaseTest, TheFieldsAsTheScreenGetsThem) {
  MakeBase(true);
  UserInfo info;
  UserBaseError error;
  ASSERT_EQ(Find("bj\x94rn \x86str\x94m", &info, &error), UserLookup::kFound) << error.text;
  EXPECT_EQ(info.real_name, "Bj\x94rn \x8fstr\x94m Real");
  EXPECT_EQ(info.location, "Malm\x94, Sverige");
  EXPECT_FALSE(info.language) << "ENiGMA keeps no language";
  ASSERT_TRUE(info.birth_date);
  EXPECT_EQ(info.birth_date->day, 6) << "the birth date as written, its offset aside";
  EXPECT_EQ(info.gender, userbase::Gender::kFemale);
  ASSERT_TRUE(info.last_call && info.first_call);
  EXPECT_FALSE(info.last_call->utc);
  // 21:03:11 UTC is 22:03:11 an hour east; 03:04:05+01:00 is 03:04:05 here.
  EXPECT_EQ(info.last_call->seconds % 86400, 22 * 3600 + 3 * 60 + 11);
  EXPECT_EQ(info.first_call->seconds % 86400, 3 * 3600 + 4 * 60 + 5);
  EXPECT_EQ(info.total_calls, 42) << "42.0 as the board's later rows read back";
  EXPECT_EQ(info.total_minutes, 98765);
}

TEST_F(EnigmaBaseTest, AFieldOfAFormTheBoardNeverWritesNamesTheFileAndUser) {
  MakeBase(true);
  UserInfo info;
  UserBaseError error;
  ASSERT_EQ(Find("broken bea", &info, &error), UserLookup::kError);
  EXPECT_EQ(error.code, 106);
  EXPECT_NE(error.text.find(path_ + ": user 11 (Broken Bea): login_count \"lots\""),
            std::string::npos)
      << error.text;
}

// The board writing in WAL mode: the door answers at once with the last committed values and
// leaves the board's -wal and -shm as they are.
TEST_F(EnigmaBaseTest, AWriterInsideATransactionInWalMode) {
  MakeBase(true);
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer_), SQLITE_OK);
  Exec(writer_,
       "UPDATE user_property SET prop_value = 'Oslo' WHERE user_id = 1 AND "
       "prop_name = 'location'");
  Exec(writer_, "BEGIN IMMEDIATE");
  Exec(writer_,
       "UPDATE user_property SET prop_value = 'Uncommitted' WHERE user_id = 1 AND "
       "prop_name = 'location'");
  const auto start = std::chrono::steady_clock::now();
  UserInfo info;
  UserBaseError error;
  ASSERT_EQ(Find("sysop", &info, &error), UserLookup::kFound) << error.text;
  EXPECT_EQ(info.location, "Oslo");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(Exists(path_ + "-wal") && Exists(path_ + "-shm")) << "the board's files stay";
  Exec(writer_, "COMMIT");
  ASSERT_EQ(Find("sysop", &info, &error), UserLookup::kFound);
  EXPECT_EQ(info.location, "Uncommitted") << "committed now";
}

// A rollback journal held exclusively by the board: the door waits briefly, then tells the
// host it is locked (the host asks again within its bound); once let go, it reads.
TEST_F(EnigmaBaseTest, AnExclusiveLockOfTheRollbackJournal) {
  MakeBase(false);
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer_), SQLITE_OK);
  Exec(writer_, "BEGIN EXCLUSIVE");
  Exec(writer_, "UPDATE user_property SET prop_value = 'X' WHERE user_id = 1");
  UserInfo info;
  UserBaseError error;
  EXPECT_EQ(Find("sysop", &info, &error), UserLookup::kLocked) << error.text;
  Exec(writer_, "ROLLBACK");
  EXPECT_EQ(Find("sysop", &info, &error), UserLookup::kFound) << error.text;
  EXPECT_FALSE(Exists(path_ + "-journal"));
}

// The board stopped: SQLite's read-only open makes -wal and -shm; the door takes them away.
TEST_F(EnigmaBaseTest, TheBoardsDirectoryIsLeftAsItWasFound) {
  MakeBase(true);
  UserInfo info;
  UserBaseError error;
  ASSERT_EQ(Find("sysop", &info, &error), UserLookup::kFound) << error.text;
  uint32_t users = 0;
  ASSERT_TRUE(plat::userbases::Open(Base(), &users, &error));
  EXPECT_EQ(Find("nobody here", &info, &error), UserLookup::kNotFound);
  EXPECT_FALSE(Exists(path_ + "-wal"));
  EXPECT_FALSE(Exists(path_ + "-shm"));
  EXPECT_FALSE(Exists(path_ + "-journal"));
}

TEST_F(EnigmaBaseTest, AnExactNameUsesTheUniqueIndex) {
  MakeBase(true);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The plan needs the collation to exist; its order is not used here.
  sqlite3_create_collation(db, userbase::enigma::kCollation, SQLITE_UTF8, nullptr,
                           [](void*, int, const void*, int, const void*) { return 0; });
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("EXPLAIN QUERY PLAN ") + userbase::enigma::kLookupSql;
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  std::string plan;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + std::string("\n");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  EXPECT_NE(plan.find("SEARCH user USING COVERING INDEX sqlite_autoindex_user_1 (user_name=?)"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("sqlite_autoindex_user_property_1 (user_id=? AND prop_name=?)"),
            std::string::npos)
      << plan;
  // The scan without letter case runs only behind the gate of no exact match.
  const size_t gate = plan.find("SCAN gate"), scan = plan.find("SCAN u");
  EXPECT_TRUE(gate != std::string::npos && scan != std::string::npos && gate < scan) << plan;
}

TEST_F(EnigmaBaseTest, WhatIsNoEnigmaBaseIsNamedWithItsReason) {
  struct Case {
    const char* name;
    std::string bytes;  // the file's bytes; empty: no file at all
    int code;
    const char* says;
  };
  const Case kCases[] = {
      {"no file", "", plat::kErrFileNotFound, "cannot be opened"},
      {"not SQLite", std::string(4096, 'x'), 106, "not an ENiGMA"},
  };
  for (const Case& c : kCases) {
    ::unlink(path_.c_str());
    if (!c.bytes.empty()) {
      FILE* f = fopen(path_.c_str(), "wb");
      fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      fclose(f);
    }
    UserInfo info;
    UserBaseError error;
    EXPECT_EQ(Find("x", &info, &error), UserLookup::kError) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name << ": " << error.text;
    EXPECT_NE(error.text.find(path_), std::string::npos) << c.name << ": " << error.text;
    EXPECT_NE(error.text.find(c.says), std::string::npos) << c.name << ": " << error.text;
  }
  // An SQLite file without ENiGMA½'s tables.
  ::unlink(path_.c_str());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  Exec(db, "CREATE TABLE other (x)");
  sqlite3_close(db);
  UserInfo info;
  UserBaseError error;
  EXPECT_EQ(Find("x", &info, &error), UserLookup::kError);
  EXPECT_NE(error.text.find("no such table: user"), std::string::npos) << error.text;
}

TEST_F(EnigmaBaseTest, FoundByTheBoardsDirectoryItsDbDirectoryOrTheFile) {
  MakeBase(true);
  for (const std::string& place : {dir_, dir_ + "/db", path_, dir_ + "/"}) {
    UserBase base;
    std::string looked;
    ASSERT_TRUE(plat::userbases::Locate(place, userbase::Kind::kEnigma, &base, &looked)) << place;
    EXPECT_EQ(base.kind, userbase::Kind::kEnigma);
    EXPECT_EQ(base.file, path_) << place;
  }
  UserBase base;
  std::string looked;
  ASSERT_TRUE(plat::userbases::Locate(dir_, std::nullopt, &base, &looked));
  EXPECT_EQ(base.kind, userbase::Kind::kEnigma) << "told by the files, nothing to configure";
  EXPECT_FALSE(plat::userbases::Locate(dir_ + "/db/none", userbase::Kind::kEnigma, &base, &looked));
  EXPECT_NE(looked.find("db/user.sqlite3"), std::string::npos) << looked;
}

}  // namespace
