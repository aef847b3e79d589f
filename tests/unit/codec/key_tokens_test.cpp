// The pieces of what a terminal sends, as both key decoders (the sysop's keyboard and the
// caller's line) see them.
#include "codec/key_tokens.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using plat::KeyToken;
using plat::KeyTokenizer;

// Feeds bytes; a fresh byte is held when it is ESC or a UTF-8 lead, as the decoders do. Each
// token is written as a letter: f fresh byte (and the byte), t taken, S<sequence>, U+code point,
// l lone ESC, b broken.
std::string Tokens(std::string_view bytes, size_t max_sequence = 16) {
  KeyTokenizer t(max_sequence);
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    std::string piece;
    char32_t cp = 0;
    KeyToken k = plat::KeyTokenNext(&t, b, &piece, &cp);
    switch (k) {
      case KeyToken::kTaken:
        out += 't';
        continue;
      case KeyToken::kSequence:
        out += "S<" + piece.substr(1) + ">";
        continue;
      case KeyToken::kUtf8: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%X", static_cast<unsigned>(cp));
        out += hex;
        continue;
      }
      case KeyToken::kLoneEsc:
        out += 'l';
        break;
      case KeyToken::kBroken:
        out += 'b';
        break;
      case KeyToken::kFresh:
        break;
    }
    out += 'f';
    out += b >= 0x20 && b < 0x7F ? c : '.';
    if (b == 0x1B || (b >= 0xC2 && b <= 0xF4)) plat::KeyTokenHold(&t, b);
  }
  if (!t.held.empty()) out += "+held";
  return out;
}

TEST(KeyTokensTest, CutsBytesIntoSequencesCharactersAndBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string tokens;
  };
  const Case kCases[] = {
      {"plain bytes are fresh", "ab", "fafb"},
      {"CSI sequence", "\x1b[1;5A", "f.ttttS<[1;5A>"},
      {"SS3 sequence", "\x1bOP", "f.tS<OP>"},
      {"Linux console F1", "\x1b[[A", "f.ttS<[[A>"},
      {"a [ after a parameter is a final byte", "\x1b[1[A", "f.ttS<[1[>fA"},
      {"lone ESC before a letter", "\x1bx", "f.lfx"},
      {"ESC ESC: the second starts again", "\x1b\x1b[A", "f.lf.tS<[A>"},
      {"a control byte breaks a sequence", "\x1b[1\r", "f.ttbf."},
      {"DEL breaks a sequence", "\x1b[\x7f", "f.tbf."},
      {"a held sequence waits for more", "\x1b[12", "f.ttt+held"},
      {"UTF-8 of two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "f.U+E9f.tU+20ACf.ttU+1F600"},
      {"an overlong form is code point 0", "\xe0\x83\xa9", "f.tU+0"},
      {"a UTF-8 character broken by ASCII", "\xc3z", "f.bfz"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Tokens(c.bytes), c.tokens) << c.name;
}

TEST(KeyTokensTest, AnOverlongSequenceIsSkippedWholeAtItsFinalByte) {
  // ESC [ and 14 parameter bytes fill a limit of 16; the rest is taken without being kept.
  const std::string params(20, '1');
  EXPECT_EQ(Tokens("\x1b[" + params + "Dz", 16), "f.t" + std::string(20, 't') + "tfz");
  // Under a larger limit the same sequence is whole.
  EXPECT_EQ(Tokens("\x1b[" + params + "D", 32),
            "f.t" + std::string(20, 't') + "S<[" + params + "D>");
}

TEST(KeyTokensTest, DropLetsGoOfWhatIsHeld) {
  KeyTokenizer t(16);
  plat::KeyTokenHold(&t, 0x1B);
  EXPECT_TRUE(plat::KeyTokenInSequence(t));
  plat::KeyTokenDrop(&t);
  EXPECT_FALSE(plat::KeyTokenInSequence(t));
  std::string piece;
  char32_t cp = 0;
  EXPECT_EQ(plat::KeyTokenNext(&t, '[', &piece, &cp), KeyToken::kFresh);
}

}  // namespace
