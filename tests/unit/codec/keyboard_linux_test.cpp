// The terminal key decoder: bytes as xterm, vt220 and the Linux console send them, in the
// PC's key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/keyboard.h"

namespace {

using plat::linux_platform::KeyDecode;
using plat::linux_platform::KeyDecodeEndsOnPause;
using plat::linux_platform::KeyDecodeFlush;
using plat::linux_platform::KeyDecodeHolding;
using plat::linux_platform::KeyDecoder;

std::string Ext(int scan) {
  return std::string(1, '\0') + static_cast<char>(scan);
}

struct Case {
  const char* name;
  std::string bytes;
  std::string keys;
};

class DecodeTable : public testing::TestWithParam<Case> {};

TEST_P(DecodeTable, GivesPcKeys) {
  const Case& c = GetParam();
  KeyDecoder d;
  std::string keys;
  EXPECT_FALSE(KeyDecode(&d, c.bytes, &keys));
  EXPECT_EQ(keys, c.keys);
  EXPECT_FALSE(KeyDecodeHolding(d)) << "nothing may stay held after a whole sequence";
}

const Case kCases[] = {
    {"up_csi", "\x1b[A", Ext(72)},
    {"up_ss3", "\x1bOA", Ext(72)},
    {"down", "\x1b[B", Ext(80)},
    {"right", "\x1b[C", Ext(77)},
    {"left_ss3", "\x1bOD", Ext(75)},
    {"ctrl_up_modifier_ignored", "\x1b[1;5A", Ext(72)},
    {"home_csi_h", "\x1b[H", Ext(71)},
    {"home_ss3", "\x1bOH", Ext(71)},
    {"home_vt220", "\x1b[1~", Ext(71)},
    {"home_rxvt", "\x1b[7~", Ext(71)},
    {"end_csi_f", "\x1b[F", Ext(79)},
    {"end_vt220", "\x1b[4~", Ext(79)},
    {"end_rxvt", "\x1b[8~", Ext(79)},
    {"ins", "\x1b[2~", Ext(82)},
    {"del", "\x1b[3~", Ext(83)},
    {"shift_del", "\x1b[3;2~", Ext(83)},
    {"pgup", "\x1b[5~", Ext(73)},
    {"pgdn", "\x1b[6~", Ext(81)},
    {"f1_ss3", "\x1bOP", Ext(59)},
    {"f4_ss3", "\x1bOS", Ext(62)},
    {"f1_vt220", "\x1b[11~", Ext(59)},
    {"f4_vt220", "\x1b[14~", Ext(62)},
    {"f1_linux", "\x1b[[A", Ext(59)},
    {"f5_linux", "\x1b[[E", Ext(63)},
    {"f5", "\x1b[15~", Ext(63)},
    {"f6", "\x1b[17~", Ext(64)},
    {"f8", "\x1b[19~", Ext(66)},
    {"f10", "\x1b[21~", Ext(68)},
    {"f11", "\x1b[23~", Ext(133)},
    {"shift_tab", "\x1b[Z", Ext(15)},
    {"unknown_tilde_dropped", "\x1b[99~", ""},
    {"unknown_final_dropped", "\x1b[5X", ""},
    {"overlong_sequence_skipped_whole", "\x1b[" + std::string(40, '1') + "Ax", "x"},
    {"del_byte_is_backspace", "\x7f", "\x08"},
    {"ctrl_h_is_backspace", "\x08", "\x08"},
    {"cr_is_enter", "\r", "\r"},
    {"lf_is_enter", "\n", "\r"},
    {"cr_lf_is_one_enter", "a\r\nb", "a\rb"},
    {"two_enters", "\r\r", "\r\r"},
    {"tab", "\t", "\t"},
    {"ascii", "Abc 1!~", "Abc 1!~"},
    {"ctrl_letter_is_key", "\x01", "\x01"},
    {"nul_dropped", std::string("a\0b", 3), "ab"},
    {"esc_then_letter", "\x1bx", "\x1bx"},
    {"esc_esc_sequence", "\x1b\x1b[A", "\x1b" + Ext(72)},
    {"sequence_between_letters", "a\x1b[Db", "a" + Ext(75) + "b"},
    {"broken_sequence_dropped", "\x1b[1\rz", "\rz"},
    {"utf8_e_acute", "\xC3\xA9", "\x82"},
    {"utf8_c_cedilla_upper", "\xC3\x87", "\x80"},
    {"utf8_light_shade", "\xE2\x96\x91", "\xB0"},
    {"utf8_nbsp", "\xC2\xA0", "\xFF"},
    {"utf8_euro_dropped", "\xE2\x82\xAC", ""},
    {"utf8_emoji_dropped", "\xF0\x9F\x98\x80z", "z"},
    {"utf8_smiley_not_a_control_key", "\xE2\x98\xBA", ""},
    {"stray_continuation_dropped", "\x80z", "z"},
    {"bad_lead_dropped", "\xC0\xFFz", "z"},
    {"utf8_cut_by_ascii", "\xC3z", "z"},
    {"utf8_overlong_e_acute_dropped", "\xE0\x83\xA9z\xF0\x80\x83\xA9", "z"},
};

INSTANTIATE_TEST_SUITE_P(Keys, DecodeTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(KeyDecode, CtrlCIsABreakNotAKey) {
  KeyDecoder d;
  std::string keys;
  EXPECT_TRUE(KeyDecode(&d,
                        "a\x03"
                        "b",
                        &keys));
  EXPECT_EQ(keys, "ab");
  EXPECT_FALSE(KeyDecode(&d, "c", &keys));
}

TEST(KeyDecode, SequencesAndCharactersSplitAcrossReads) {
  struct Split {
    std::vector<std::string> reads;
    std::string keys;
    bool holds = true;  // the decoder waits for more between the reads
  };
  const Split kSplits[] = {
      {{"\x1b", "[A"}, Ext(72)},      {{"\x1b[", "2", "1~"}, Ext(68)},
      {{"\x1b[", "[", "B"}, Ext(60)}, {{"\xE2", "\x96", "\x91"}, "\xB0"},
      {{"\r", "\n"}, "\r\r", false},  // an Enter, then Ctrl-J typed later
  };
  for (const Split& s : kSplits) {
    KeyDecoder d;
    std::string keys;
    for (size_t i = 0; i < s.reads.size(); ++i) {
      KeyDecode(&d, s.reads[i], &keys);
      if (i + 1 < s.reads.size()) {
        EXPECT_EQ(KeyDecodeHolding(d), s.holds);
      }
    }
    EXPECT_EQ(keys, s.keys);
    EXPECT_FALSE(KeyDecodeHolding(d));
  }
}

TEST(KeyDecode, FlushTakesWhatIsHeldAsTyped) {
  struct Flushed {
    std::string bytes;
    std::string keys;
  };
  const Flushed kFlushes[] = {
      {"\x1b", "\x1b"},                      // the Esc key alone
      {"\x1b[", "\x1b["},                    // Esc, then [
      {"\x1bO", "\x1bO"},                    // Esc, then O
      {"\xE2\x96", ""},                      // half a character is nothing
      {"\x1b[" + std::string(40, '1'), ""},  // an overlong sequence stays skipped
  };
  for (const Flushed& f : kFlushes) {
    KeyDecoder d;
    std::string keys;
    KeyDecode(&d, f.bytes, &keys);
    EXPECT_TRUE(KeyDecodeHolding(d));
    KeyDecodeFlush(&d, &keys);
    EXPECT_EQ(keys, f.keys);
    EXPECT_FALSE(KeyDecodeHolding(d));
    keys.clear();
    KeyDecode(&d, "\x1b[A", &keys);  // the decoder starts afresh
    EXPECT_EQ(keys, Ext(72));
  }
}

// What a pause may end: a lone ESC, ESC O and half a character; past ESC [ the sequence waits
// for its final byte however late it comes.
TEST(KeyDecode, APauseEndsNothingPastEscBracket) {
  struct Held {
    std::string bytes;
    bool pause_ends;
  };
  const Held kHeld[] = {
      {"\x1b", true},    {"\x1bO", true}, {"\xE2\x96", true}, {"\x1b[", false}, {"\x1b[1;5", false},
      {"\x1b[[", false}, {"x", false},    {"\x1b[A", false},  // nothing held
  };
  for (const Held& h : kHeld) {
    KeyDecoder d;
    std::string keys;
    KeyDecode(&d, h.bytes, &keys);
    EXPECT_EQ(KeyDecodeEndsOnPause(d), h.pause_ends) << testing::PrintToString(h.bytes);
  }
}

}  // namespace
