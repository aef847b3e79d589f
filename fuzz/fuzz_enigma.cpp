// Any bytes as the rows of one ENiGMA½ user: the decoder turns them into fields or a reason,
// never reads past them, and gives texts in code page 437 only; the name match is a total
// order; UTF-8 and code page 437 convert without loss.
//
// Input: fields separated by NUL: the user name, then property names and values in turn. A
// property name of one byte stands for one of the properties the door reads (by its value).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/common.h"
#include "userbase/cp437_text.h"
#include "userbase/enigma.h"

namespace {

const char* const kProps[] = {userbase::enigma::kPropRealName,    userbase::enigma::kPropLocation,
                              userbase::enigma::kPropAffiliation, userbase::enigma::kPropBirthdate,
                              userbase::enigma::kPropSex,         userbase::enigma::kPropCreated,
                              userbase::enigma::kPropLastLogin,   userbase::enigma::kPropLoginCount,
                              userbase::enigma::kPropMinutes,     userbase::enigma::kPropStatus};

std::vector<std::string> Fields(std::string_view all) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i == all.size() || all[i] == '\0') {
      out.emplace_back(all.substr(from, i - from));
      from = i + 1;
    }
  }
  return out;
}

int Sign(int v) {
  return (v > 0) - (v < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> f = Fields(all);
  std::vector<userbase::enigma::PropRow> rows;
  for (size_t i = 1; i + 1 < f.size(); i += 2) {
    userbase::enigma::PropRow r;
    r.name = f[i].size() == 1 ? kProps[static_cast<uint8_t>(f[i][0]) % 10] : f[i];
    if (f[i + 1] != "\x01") r.value = f[i + 1];  // a lone 01h stands for NULL
    rows.push_back(r);
  }
  userbase::enigma::EnigmaUser u;
  std::string error;
  if (userbase::enigma::DecodeUser(3, f[0], rows, &u, &error)) {
    fuzz::Check(u.name == userbase::Utf8ToCp437Text(f[0]), "the name in code page 437");
    if (u.birthdate) {
      fuzz::Check(u.birthdate->month >= 1 && u.birthdate->month <= 12 && u.birthdate->day >= 1 &&
                      u.birthdate->day <= 31,
                  "a birth date that exists");
    }
    userbase::UserInfo info;
    const userbase::Decoded shown = userbase::enigma::Shown(u, &info);
    fuzz::Check((shown == userbase::Decoded::kUser) == u.active(), "only active users are shown");
    fuzz::Check(shown != userbase::Decoded::kUser || (!info.language && info.name == u.name),
                "no language, the name as stored");
  } else {
    fuzz::Check(!error.empty(), "a refusal says why");
  }
  for (const std::string& s : f) {
    userbase::enigma::IsoStamp st;
    if (userbase::enigma::ParseIso(s, &st)) {
      fuzz::Check(st.hour <= 23 && st.minute <= 59 && st.second <= 60, "a time that exists");
      (void)st.UtcSeconds();
    }
    int64_t n = 0;
    (void)userbase::enigma::ParseNumber(s, &n);
    const std::string cp = userbase::Utf8ToCp437Text(s);
    fuzz::Check(cp.size() <= s.size(), "never more characters than bytes");
    fuzz::Check(userbase::Utf8ToCp437Text(userbase::Cp437ToUtf8Text(s)) == s,
                "code page 437 through UTF-8 and back is itself");
  }
  if (f.size() >= 2) {
    const int ab = userbase::enigma::CompareNames(f[0], f[1]);
    fuzz::Check(Sign(ab) == -Sign(userbase::enigma::CompareNames(f[1], f[0])),
                "the match is symmetric");
    fuzz::Check(userbase::enigma::CompareNames(f[0], f[0]) == 0, "a name matches itself");
    if (f.size() >= 3 && ab <= 0 && userbase::enigma::CompareNames(f[1], f[2]) <= 0)
      fuzz::Check(userbase::enigma::CompareNames(f[0], f[2]) <= 0, "the order is transitive");
  }
  return 0;
}
