// The host's text and number helpers.
#include "util/strings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "pcenv/pcenv.h"
#include "platform/sim/sim.h"

namespace fs = std::filesystem;

using namespace hosttext;

namespace {

// The tree holds TG/Config.Tg and the directory TG/Temp1, while the queries use backslashes and
// other letter case, so a hit needs both mapped onto the host's names. The misses cover an absent
// file, a directory, an absent directory and drive Q.
TEST(FileExistsTest, SearchesForFilesLikeFindFirst) {
  sim::Reset();
  char tmpl[] = "/tmp/strings-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  fs::create_directories(dir + "/TG/Temp1");
  std::ofstream(dir + "/TG/Config.Tg") << "x";
  std::string tg = dir + "\\tg\\";
  EXPECT_TRUE(FileExists(tg + "CONFIG.TG"));
  EXPECT_TRUE(FileExists(tg + "config.tg"));
  EXPECT_TRUE(FileExists(tg + "*.TG"));
  EXPECT_FALSE(FileExists(tg + "DORINFO1.DEF"));
  EXPECT_FALSE(FileExists(tg + "TEMP1"));  // a directory is not a file
  EXPECT_FALSE(FileExists(dir + "\\NONE\\CONFIG.TG"));
  EXPECT_FALSE(FileExists("Q:\\TG\\CONFIG.TG"));

  // The name is a string of 79: what lies beyond is never looked at.
  std::string name = dir + "/";
  // The padding brings the whole path, directory included, to exactly 79 characters. With .MORE
  // added the query is 84 long, and it matches only because FileExists cuts it back to the file
  // created here.
  name += std::string(79 - name.size(), 'n');
  std::ofstream(name) << "x";
  EXPECT_TRUE(FileExists(name + ".MORE"));
  fs::remove_all(dir);
}

// The limit counts the added backslash: 78 characters plus one fit, but at 79 the backslash would
// be the 80th and is cut off, so that result has none. 78 characters plus \x make 80; the cut to
// 79 already leaves a backslash last, so no second one is added.
TEST(AddBackslashTest, EndsInOneBackslashWithin79) {
  std::string s78(78, 'p'), s79(79, 'p'), s100(100, 'p');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\TG", "C:\\TG\\"},
      {"C:\\TG\\", "C:\\TG\\"},
      {"", "\\"},
      {s78, s78 + "\\"},
      {s79, s79},
      {s100, s79},
      {s78 + "\\x", s78 + "\\"},
      {"/srv/tg", "/srv/tg\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

// One table drives ParseNumber and TextToLong, since the second returns what the first stores.
// Only leading spaces are skipped, a sign comes before $, and decimal values stop at the signed
// range while $ values may fill 32 bits: $FFFFFFFF is -1 and its negation 1.
TEST(TextToLongTest, NumberRule) {
  struct Case {
    const char* text;
    bool number;
    int32_t value;
  } cases[] = {
      {"42", true, 42},
      {" 42", true, 42},
      {"   -7", true, -7},
      {"+5", true, 5},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"-$FFFFFFFF", true, 1},
      {"$80000000", true, INT32_MIN},
      {"$000000001", true, 1},  // the value must fit, not the count of digits
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"0000000000042", true, 42},
      {"42 ", false, 0},
      {"s42", false, 0},
      {"s255", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"$-1", false, 0},
      {"--5", false, 0},
      {"1 2", false, 0},
      {"\t5", false, 0},
      {"0x10", false, 0},
      {"$1G", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // A nonzero start shows that a rejected text sets the value to 0 rather than leaving it alone.
    int32_t v = 12345;
    EXPECT_EQ(ParseNumber(c.text, &v), c.number) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    EXPECT_EQ(TextToLong(c.text), c.value) << '"' << c.text << '"';
  }
}

// The width is a minimum and counts the sign: 123 at width 2 stays whole, and -5 at width 4 gets
// two zeros before its minus.
TEST(NumberTextTest, LongToTextAndZeroPadded) {
  EXPECT_EQ(LongToText(0), "0");
  EXPECT_EQ(LongToText(-7), "-7");
  EXPECT_EQ(LongToText(INT32_MIN), "-2147483648");
  struct Case {
    int32_t n;
    uint8_t width;
    const char* out;
  } cases[] = {{4, 2, "04"}, {123, 2, "123"}, {0, 2, "00"},   {5, 0, "5"},
               {5, 1, "5"},  {7, 4, "0007"},  {-5, 4, "00-5"}};
  for (const Case& c : cases) EXPECT_EQ(ZeroPadded(c.n, c.width), c.out) << c.n;
  EXPECT_EQ(ZeroPadded(1, 255), std::string(254, '0') + "1");
}

TEST(PadRightTest, ExactlyWidthCharacters) {
  struct Case {
    std::string in;
    uint8_t width;
    std::string out;
  } cases[] = {{"ABC", 5, "ABC  "}, {"ABCDEF", 3, "ABC"},
               {"ABC", 3, "ABC"},   {"ABC", 0, ""},
               {"", 2, "  "},       {std::string(300, 'x'), 255, std::string(255, 'x')}};
  for (const Case& c : cases) EXPECT_EQ(PadRight(c.in, c.width), c.out) << c.in;
}

// In JOSÉ ÉMILE the first É becomes \x82 inside its word, while the second is lowered too and then
// raised back to \x90 because a space precedes it.
TEST(ProperNameTest, OnlySpacesStartWords) {
  sim::Reset();  // code page 437 case tables
  PcEnvInit();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"john smith", "John Smith"},
      {"JOHN  SMITH", "John  Smith"},
      {" smith", " Smith"},
      {"smith ", "Smith "},
      {"jean-luc", "Jean-luc"},
      {"o'neil", "O'neil"},
      {"mcdonald", "Mcdonald"},
      {"3RD ave", "3rd Ave"},
      // Letters above 127 go through the country tables: ÄSA ÖBERG, JOSÉ ÉMILE.
      {"\x8e"
       "SA \x99"
       "BERG",
       "\x8e"
       "sa \x99"
       "berg"},
      {"\x84"
       "sa \x94"
       "berg",
       "\x8e"
       "sa \x99"
       "berg"},
      {"JOS\x90 \x90MILE", "Jos\x82 \x90mile"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProperName(c.in), c.out) << c.in;
  // 300 letters come back as 255: the capital and 254 small ones.
  EXPECT_EQ(ProperName(std::string(300, 'A')), "A" + std::string(254, 'a'));
  PcEnvExit();
}

}  // namespace
