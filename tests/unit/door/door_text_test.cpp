// The door driver's own text and number routines.
#include <gtest/gtest.h>

#include <climits>

#include "door/text.h"

using namespace doortext;

namespace {

// A count or width of zero or less adds nothing, and both functions hold their result to 255
// characters, whichever argument is the large one.
TEST(DoorTextTest, RepeatAndPad) {
  EXPECT_EQ(RepeatStr(3, "ab"), "ababab");
  EXPECT_EQ(RepeatStr(0, "ab"), "");
  EXPECT_EQ(RepeatStr(-1, "ab"), "");
  EXPECT_EQ(RepeatStr(5, ""), "");
  EXPECT_EQ(RepeatStr(300, "x"), std::string(255, 'x'));
  // 85 copies of three characters are exactly 255, so the right side sits on the limit, while the
  // left would run to 600.
  EXPECT_EQ(RepeatStr(200, "abc"), RepeatStr(85, "abc"));  // cut at 255
  // Uncut, this would be 32767 * 8 = 262136 characters, a length that would wrap in 16 bits.
  EXPECT_EQ(RepeatStr(INT16_MAX, "abcdefgh").size(), 255u);

  EXPECT_EQ(PadStr("abc", 6), "abc   ");
  EXPECT_EQ(PadStr("abcdef", 3), "abcdef");  // never shortened
  EXPECT_EQ(PadStr("abc", -5), "abc");
  EXPECT_EQ(PadStr("abc", INT16_MIN), "abc");
  EXPECT_EQ(PadStr("", 300), std::string(255, ' '));
  // The limit applies even when no padding is due: 300 characters against a width of 10 come back
  // as 255.
  EXPECT_EQ(PadStr(std::string(300, 'x'), 10), std::string(255, 'x'));
}

TEST(DoorTextTest, CaseTouchesAsciiOnly) {
  std::string all;
  // Counting starts at 1, so byte value c sits at index c - 1 in all three strings.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string up = UpperStr(all), low = LowerStr(all);
  ASSERT_EQ(up.size(), all.size());
  for (int c = 1; c < 256; ++c) {
    // Where char is signed, bytes above 127 would read as negative and never equal c; uint8_t
    // keeps them in 128 to 255.
    uint8_t u = up[c - 1], l = low[c - 1];
    EXPECT_EQ(u, (c >= 'a' && c <= 'z') ? c - 32 : c) << c;
    EXPECT_EQ(l, (c >= 'A' && c <= 'Z') ? c + 32 : c) << c;
  }
}

// Letters inside a word are lowered as well as first letters raised, so NEIL becomes Neil. A
// digit, a tab or a tilde does not start a word, though the other punctuation here does.
TEST(DoorTextTest, ProperStrStartsWordsAfterPunctuation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"o'NEIL-smith jr.", "O'Neil-Smith Jr."},
      {"3rd ave", "3rd Ave"},
      {"mary~ann", "Mary~ann"},
      {"a\tb", "A\tb"},
      {"x:y;z<a=b>c?d@e[f\\g]h^i_j`k{l|m}n", "X:Y;Z<A=B>C?D@E[F\\G]H^I_J`K{L|M}N"},
      {"a!b\"c#d$e%f&g(h)i*j+k,l/m", "A!B\"C#D$E%F&G(H)I*J+K,L/M"},
      {"\x84x \x81y", "\x84x \x81y"},  // bytes above 127 neither start words nor rise
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProperStr(c.in), c.out) << c.in;
}

// Text that fails to parse gives 0, the same as a real zero. Leading spaces are skipped, but a
// trailing space or a tab fails. Hex digits fill 32 bits as a pattern, so $FFFFFFFF is -1; leading
// zeros do not count towards that limit.
TEST(DoorTextTest, StrToLong) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"  42", 42},
      {"42 ", 0},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"  ", 0},
      {"12a", 0},
      {"2147483648", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"$1f", 31},
      {"$1F", 31},
      {"-$10", -16},
      {"+$10", 16},
      {"$FFFFFFFF", -1},
      {"$100000000", 0},
      {"$0000000010", 16},
      {"$g", 0},
      {"+-1", 0},
      {"1200", 1200},
      {"\t1", 0},
      {"0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(DoorTextTest, LongToStrAndTwoDigits) {
  EXPECT_EQ(LongToStr(0), "0");
  EXPECT_EQ(LongToStr(-42), "-42");
  // This value has no positive counterpart in 32 bits, so it cannot simply be negated and printed
  // after a minus sign.
  EXPECT_EQ(LongToStr(INT32_MIN), "-2147483648");
  // Two is a minimum width and the sign counts towards it: -5 gets no zero, and 123 stays whole.
  struct Case {
    int32_t v;
    const char* out;
  } cases[] = {{0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {59, "59"}, {-5, "-5"}, {123, "123"}};
  for (const Case& c : cases) EXPECT_EQ(TwoDigits(c.v), c.out) << c.v;
}

}  // namespace
