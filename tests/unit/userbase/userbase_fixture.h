// Records of the boards' user bases as the boards write them, for the tests: Synchronet's
// user.tab lines, user.dat records and name.dat slots, WWIV's user.lst records and names.lst
// entries. Each builder starts from a blank record and sets the fields it is given.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "userbase/synchronet.h"
#include "userbase/wwiv.h"

namespace ubfix {

namespace sbbs = userbase::synchronet;
namespace wwiv = userbase::wwiv;

// A user.tab line: the fields by number, each followed by TAB, TABs to 999 bytes, then LF.
inline std::string TabRecord(const std::map<size_t, std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < sbbs::kTabFieldCount; ++i) {
    const auto it = fields.find(i);
    line += (it == fields.end() ? std::string() : it->second) + "\t";
  }
  line.resize(sbbs::kTabRecordSize - 1, '\t');
  return line + "\n";
}

// The user.tab line of the board's own documentation: Digital Man, record 1.
inline std::map<size_t, std::string> DigitalMan() {
  return {{0, "1"},
          {sbbs::kTabAlias, "Digital Man"},
          {sbbs::kTabName, "Rob Swindell"},
          {4, "a public note"},
          {5, "10.0.0.1"},
          {8, "123 Main St"},
          {sbbs::kTabLocation, "Yorba Linda, CA"},
          {11, "714-555-1234"},
          {sbbs::kTabBirth, "19700131"},
          {sbbs::kTabGender, "M"},
          {14, "sysop's private comment"},
          {sbbs::kTabMisc, "2"},
          {sbbs::kTabLastOn, "20260501T210311Z"},
          {sbbs::kTabFirstOn, "19991231T235959Z"},
          {sbbs::kTabLogons, "1234"},
          {sbbs::kTabTimeOn, "98765"},
          {47, "PASSWORD"},
          {sbbs::kTabLevel, "99"},
          {sbbs::kTabLang, "es"}};
}

// A user.dat record: ETX everywhere, the fields given at their offsets, CR LF at the end.
inline std::string DatRecord(const std::map<size_t, std::string>& at) {
  std::string r(sbbs::kDatRecordSize, sbbs::kPad);
  for (const auto& [offset, value] : at) r.replace(offset, value.size(), value);
  r.replace(sbbs::kDatRecordSize - 2, 2, "\r\n");
  return r;
}

inline std::string NameSlot(const std::string& alias) {
  std::string slot = alias;
  slot.resize(sbbs::kNameRoom, sbbs::kPad);
  return slot + "\r\n";
}

struct WwivUser {
  std::string name = "JOHN SMITH";
  std::string real_name = "John Q. Smith";
  std::string city = "Springfield";
  std::string state = "IL";
  std::string laston = "05/01/26";
  std::string firston = "12/31/99";
  char sex = 'M';
  uint8_t inact = 0;
  uint8_t sl = 50;
  uint8_t month = 4, day = 12, year = 68;  // year - 1900
  uint16_t logons = 1287;
  uint32_t daten = 1777669391;  // 2026-05-01 21:03:11 UTC
  float timeon = 3600.0f * 24;
};

inline void PutLe(std::string* r, size_t at, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) (*r)[at + i] = static_cast<char>(v >> (8 * i));
}

inline std::string WwivRecord(const WwivUser& u) {
  std::string r(wwiv::kUserRecordSize, '\0');
  r.replace(wwiv::kNameAt, u.name.size(), u.name);
  r.replace(wwiv::kRealNameAt, u.real_name.size(), u.real_name);
  r.replace(85, 10, "1 Elm Road");  // street: never shown
  r.replace(wwiv::kCityAt, u.city.size(), u.city);
  r.replace(wwiv::kStateAt, u.state.size(), u.state);
  r.replace(165, 6, "SECRET");
  r.replace(wwiv::kLastOnAt, u.laston.size(), u.laston);
  r.replace(wwiv::kFirstOnAt, u.firston.size(), u.firston);
  r.replace(192, 14, "the sysop note");
  r[wwiv::kSexAt] = u.sex;
  r[wwiv::kInactAt] = static_cast<char>(u.inact);
  r[wwiv::kSlAt] = static_cast<char>(u.sl);
  r[wwiv::kBirthMonthAt] = static_cast<char>(u.month);
  r[wwiv::kBirthDayAt] = static_cast<char>(u.day);
  r[wwiv::kBirthYearAt] = static_cast<char>(u.year);
  PutLe(&r, wwiv::kLogonsAt, u.logons, 2);
  PutLe(&r, wwiv::kDatenAt, u.daten, 4);
  uint32_t bits = 0;
  std::memcpy(&bits, &u.timeon, sizeof bits);
  PutLe(&r, wwiv::kTimeOnAt, bits, 4);
  r.replace(908, 8, "10.1.2.3");
  return r;
}

inline std::string NamesEntry(const std::string& name, uint16_t number) {
  std::string e = name;
  e.resize(wwiv::kIndexNameRoom, '\0');
  std::string n(2, '\0');
  PutLe(&n, 0, number, 2);
  return e + n;
}

}  // namespace ubfix
