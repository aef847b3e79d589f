#include "userbase/enigma.h"

#include <charconv>
#include <cmath>

#include "userbase/cp437_text.h"
#include "userbase/dates.h"

namespace userbase::enigma {

const char* const kLookupSql =
    "WITH found(id, user_name) AS ("
    " SELECT id, user_name FROM user WHERE user_name = ?1"
    " UNION ALL"
    " SELECT u.id, u.user_name FROM"
    "  (SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM user WHERE user_name = ?1) LIMIT 1) AS gate"
    "  CROSS JOIN user u WHERE u.user_name = ?1 COLLATE qscan_nocase)"
    " SELECT f.id, f.user_name, p.prop_name, p.prop_value"
    " FROM found f LEFT JOIN user_property p ON p.user_id = f.id AND p.prop_name IN"
    " ('real_name', 'location', 'affiliation', 'birthdate', 'sex', 'account_created',"
    "  'last_login_timestamp', 'login_count', 'minutes_online_total_count', 'account_status')";

namespace {

// Reads exactly n digits at text[*i]; false when any is not a digit.
bool Digits(std::string_view text, size_t* i, size_t n, int* out) {
  if (*i + n > text.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = text[*i + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *i += n;
  *out = v;
  return true;
}

bool Take(std::string_view text, size_t* i, char c) {
  if (*i >= text.size() || text[*i] != c) return false;
  ++*i;
  return true;
}

bool ParseOffset(std::string_view text, size_t* i, IsoStamp* s) {
  if (*i == text.size()) return true;
  if (Take(text, i, 'Z') || Take(text, i, 'z')) {
    s->has_offset = true;
    return *i == text.size();
  }
  const char sign = text[*i];
  if (sign != '+' && sign != '-') return false;
  ++*i;
  int hh = 0, mm = 0;
  if (!Digits(text, i, 2, &hh)) return false;
  if (*i < text.size()) {
    Take(text, i, ':');
    if (!Digits(text, i, 2, &mm)) return false;
  }
  if (hh > 23 || mm > 59 || *i != text.size()) return false;
  s->offset_minutes = (sign == '-' ? -1 : 1) * (hh * 60 + mm);
  s->has_offset = true;
  return true;
}

bool ParseTime(std::string_view text, size_t* i, IsoStamp* s) {
  if (!Digits(text, i, 2, &s->hour) || !Take(text, i, ':') || !Digits(text, i, 2, &s->minute))
    return false;
  if (Take(text, i, ':')) {
    if (!Digits(text, i, 2, &s->second)) return false;
    if (Take(text, i, '.') || Take(text, i, ',')) {
      const size_t from = *i;
      while (*i < text.size() && text[*i] >= '0' && text[*i] <= '9') ++*i;
      if (*i == from) return false;
    }
  }
  return s->hour <= 23 && s->minute <= 59 && s->second <= 60;
}

}  // namespace

int64_t IsoStamp::UtcSeconds() const {
  const int64_t local =
      DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return local - static_cast<int64_t>(offset_minutes) * 60;
}

bool ParseIso(std::string_view text, IsoStamp* out) {
  IsoStamp s;
  size_t i = 0;
  if (!Digits(text, &i, 4, &s.year) || !Take(text, &i, '-') || !Digits(text, &i, 2, &s.month) ||
      !Take(text, &i, '-') || !Digits(text, &i, 2, &s.day) || s.year < 1 ||
      !IsCalendarDate(Date{s.year, s.month, s.day}))
    return false;
  if (i < text.size() && (text[i] == 'T' || text[i] == 't' || text[i] == ' ')) {
    ++i;
    if (!ParseTime(text, &i, &s)) return false;
  }
  if (!ParseOffset(text, &i, &s)) return false;
  *out = s;
  return true;
}

bool ParseNumber(std::string_view text, int64_t* out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return false;
  int64_t whole = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (ec == std::errc() && end == text.data() + text.size()) {
    *out = whole;
    return true;
  }
  double real = 0;
  auto [rend, rec] = std::from_chars(text.data(), text.data() + text.size(), real);
  if (rec != std::errc() || rend != text.data() + text.size() || !std::isfinite(real)) return false;
  // The largest doubles inside the range of 64 bits; beyond them the number does not fit.
  if (real >= 9.2e18 || real <= -9.2e18) return false;
  *out = static_cast<int64_t>(std::trunc(real));
  return true;
}

bool DecodeUser(int64_t id, std::string_view user_name, const std::vector<PropRow>& rows,
                EnigmaUser* out, std::string* error) {
  EnigmaUser u;
  u.id = id;
  u.name = userbase::Utf8ToCp437Text(user_name);
  for (const PropRow& row : rows) {
    if (!row.value) continue;
    const std::string_view v = *row.value;
    const std::string& n = row.name;
    auto bad = [&](const char* what) {
      *error = n + " \"" + userbase::Utf8ToCp437Text(v.substr(0, 40)) + "\" is no " + what;
      return false;
    };
    if (n == kPropRealName) {
      u.real_name = userbase::Utf8ToCp437Text(v);
    } else if (n == kPropLocation) {
      u.location = userbase::Utf8ToCp437Text(v);
    } else if (n == kPropBirthdate || n == kPropCreated || n == kPropLastLogin) {
      if (v.empty()) continue;
      IsoStamp s;
      if (!ParseIso(v, &s)) return bad("ISO date");
      if (n == kPropBirthdate) {
        u.birthdate = s;
      } else {
        (n == kPropCreated ? u.created_utc : u.last_login_utc) = s.UtcSeconds();
      }
    } else if (n == kPropSex) {
      u.sex = v.size() == 1 ? v[0] : 0;
    } else if (n == kPropLoginCount || n == kPropMinutes || n == kPropStatus) {
      if (v.empty() && n != kPropStatus) continue;
      int64_t number = 0;
      if (!ParseNumber(v, &number)) return bad("number");
      if (n == kPropStatus) {
        u.status = number;
      } else {
        (n == kPropLoginCount ? u.login_count : u.minutes) = number;
      }
    }
  }
  *out = std::move(u);
  return true;
}

namespace {

std::optional<std::string> Present(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

Decoded Shown(const EnigmaUser& u, UserInfo* info) {
  if (!u.active()) return Decoded::kGone;
  UserInfo out;
  out.name = u.name;
  out.real_name = Present(u.real_name);
  out.location = Present(u.location);
  if (u.birthdate) out.birth_date = Date{u.birthdate->year, u.birthdate->month, u.birthdate->day};
  out.gender = u.sex == 'M'   ? Gender::kMale
               : u.sex == 'F' ? Gender::kFemale
               : u.sex == 0   ? Gender::kAbsent
                              : Gender::kNeither;
  if (u.last_login_utc) out.last_call = Moment{*u.last_login_utc, true};
  if (u.created_utc) out.first_call = Moment{*u.created_utc, true};
  out.total_minutes = u.minutes;
  out.total_calls = u.login_count;
  *info = std::move(out);
  return Decoded::kUser;
}

namespace {

// The byte at s[i] without letter case: the second byte of a Latin-1 capital (C3 80 to C3 9E,
// but C3 97, the multiplication sign) as that of its small letter.
inline unsigned char Folded(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b + 0x20);
  if (b >= 0x80 && b <= 0x9E && b != 0x97 && i > 0 && static_cast<unsigned char>(s[i - 1]) == 0xC3)
    return static_cast<unsigned char>(b + 0x20);
  return b;
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Folded(a, i), y = Folded(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace userbase::enigma
