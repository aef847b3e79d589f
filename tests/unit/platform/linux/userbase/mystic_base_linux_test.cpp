// Mystic 1.10's users.dat read on Linux: found by the board's directory, the match of a name,
// deleted users, and files of another layout refused with what was expected.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/userbase/userbase_access.h"
#include "tests/unit/userbase/mystic_fixture.h"
#include "userbase/mystic.h"

namespace {

using plat::UserBase;
using plat::UserBaseError;
using plat::UserLookup;
using userbase::UserInfo;
namespace mystic = userbase::mystic;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

class MysticBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qscan-mystic-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(::mkdir((dir_ + "/data").c_str(), 0755), 0);
    path_ = dir_ + "/data/users.dat";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Three users: Jane Doe (deleted), a second Jane Doe, Bj\x94rn.
  void MakeBase() {
    std::vector<uint8_t> all;
    std::vector<uint8_t> gone = mystic_fixture::Sample("Jane Doe");
    mystic_fixture::Put32(&gone, mystic::kFlagsAt, mystic::kFlagDeleted);
    mystic_fixture::PutString(&gone, mystic::kRealNameAt, "Deleted Jane");
    for (const auto& r : {gone, mystic_fixture::Sample("JANE DOE"),
                          mystic_fixture::Sample("Bj\x94rn \x8fstr\x94m")})
      all.insert(all.end(), r.begin(), r.end());
    WriteFile(path_, all);
  }

  UserLookup Find(const std::string& typed, UserInfo* info, UserBaseError* error) const {
    return plat::userbases::Find(UserBase{userbase::Kind::kMystic, path_, dir_}, typed, info,
                                 error);
  }

  std::string dir_, path_;
};

TEST_F(MysticBaseTest, FindsTheFirstLiveUserOfTheName) {
  MakeBase();
  UserInfo info;
  UserBaseError error;
  ASSERT_EQ(Find("jane doe", &info, &error), UserLookup::kFound) << error.text;
  EXPECT_EQ(info.name, "JANE DOE") << "the deleted record before it is never found";
  EXPECT_EQ(info.real_name, "Jane Q. Doe");
  ASSERT_TRUE(info.last_call);
  EXPECT_FALSE(info.last_call->utc) << "DOS times are the board's wall clock";
  EXPECT_FALSE(info.total_minutes) << "Mystic keeps no total time";
  ASSERT_EQ(Find("BJ\x99RN \x8fSTR\x99M", &info, &error), UserLookup::kFound);
  EXPECT_EQ(Find("Jane", &info, &error), UserLookup::kNotFound);
  uint32_t users = 0;
  ASSERT_TRUE(
      plat::userbases::Open(UserBase{userbase::Kind::kMystic, path_, dir_}, &users, &error));
  EXPECT_EQ(users, 3u);
}

// Mystic 1.12's layout is not public: a file that does not fit 1.10's is refused, with the
// file and what was expected, before anything of it is shown.
TEST_F(MysticBaseTest, AnotherLayoutIsRefusedWithWhatWasExpected) {
  struct Case {
    const char* name;
    size_t size;       // bytes of records written
    bool bad_lengths;  // strings out of their rooms
    const char* says;
  };
  const Case kCases[] = {
      {"2048-byte records", 2048 * 5, false, "no whole number of 1536-byte records"},
      {"a record cut short", 1536 + 700, false, "no whole number of 1536-byte records"},
      {"another order of fields", 1536 * 2, true, "not Mystic 1.10's layout"},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < c.size) {
      std::vector<uint8_t> r = mystic_fixture::Sample("Jane Doe");
      if (c.bad_lengths) r[mystic::kCityAt] = 0xF0;
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    bytes.resize(c.size);
    WriteFile(path_, bytes);
    UserInfo info;
    UserBaseError error;
    EXPECT_EQ(Find("jane doe", &info, &error), UserLookup::kError) << c.name;
    EXPECT_EQ(error.text.find(path_ + ": "), 0u) << c.name << ": " << error.text;
    EXPECT_NE(error.text.find(c.says), std::string::npos) << c.name << ": " << error.text;
    EXPECT_TRUE(info.name.empty()) << c.name;
    uint32_t users = 0;
    if (!c.bad_lengths) {
      EXPECT_FALSE(
          plat::userbases::Open(UserBase{userbase::Kind::kMystic, path_, dir_}, &users, &error))
          << c.name;
    }
  }
}

TEST_F(MysticBaseTest, FoundByMysticDatOrTheDataDirectory) {
  MakeBase();
  // mystic.dat naming a data path elsewhere wins over data/.
  ASSERT_EQ(::mkdir((dir_ + "/elsewhere").c_str(), 0755), 0);
  std::vector<uint8_t> moved(1536 * 1, 0);
  WriteFile(dir_ + "/elsewhere/users.dat", mystic_fixture::Sample("Moved"));
  std::vector<uint8_t> config(8192, 0);
  const std::string data = dir_ + "/elsewhere/";
  config[mystic::kConfigDataPathAt] = static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), config.begin() + mystic::kConfigDataPathAt + 1);
  struct Case {
    std::string place;
    std::string file;
  };
  const std::vector<Case> before = {{dir_, path_}, {dir_ + "/data", path_}, {path_, path_}};
  for (const Case& c : before) {
    UserBase base;
    std::string looked;
    ASSERT_TRUE(plat::userbases::Locate(c.place, std::nullopt, &base, &looked)) << c.place;
    EXPECT_EQ(base.kind, userbase::Kind::kMystic) << c.place;
    EXPECT_EQ(base.file, c.file) << c.place;
  }
  WriteFile(dir_ + "/mystic.dat", config);
  UserBase base;
  std::string looked;
  ASSERT_TRUE(plat::userbases::Locate(dir_, userbase::Kind::kMystic, &base, &looked));
  EXPECT_EQ(base.file, dir_ + "/elsewhere/users.dat");
  EXPECT_FALSE(plat::userbases::Locate(dir_ + "/none", userbase::Kind::kMystic, &base, &looked));
  EXPECT_NE(looked.find("mystic.dat or data/users.dat"), std::string::npos) << looked;
}

}  // namespace
