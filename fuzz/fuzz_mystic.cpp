// Any bytes as a record of Mystic 1.10's users.dat: the decoder never reads past what it is
// given, and what it accepts holds only texts within their rooms and dates that exist.
//
// Input: the record's bytes (a size other than 1536 is a record of the wrong size).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/common.h"
#include "userbase/mystic.h"

namespace {

bool Real(const userbase::mystic::Stamp& s) {
  if (!s.present) return s.year == 0 && s.month == 0 && s.day == 0;
  return s.month >= 1 && s.month <= 12 && s.day >= 1 && s.day <= 31 && s.hour <= 23 &&
         s.minute <= 59 && s.second <= 59;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  userbase::mystic::Record r;
  std::string error;
  const bool ok = userbase::mystic::DecodeRecord(data, size, &r, &error);
  fuzz::Check(ok == error.empty(), "a refusal says why, and only a refusal");
  fuzz::Check(!ok || size == userbase::mystic::kRecordSize, "only whole records decode");
  std::string_view handle;
  const bool named = userbase::mystic::DecodeHandle(data, size, &handle);
  if (ok) {
    fuzz::Check(named && handle == r.handle, "the scan's name is the record's");
    fuzz::Check(r.handle.size() <= 30 && r.real_name.size() <= 30 && r.city.size() <= 25,
                "texts within their rooms");
    fuzz::Check(Real(r.birthday) && Real(r.first_on) && Real(r.last_on), "dates that exist");
    fuzz::Check(r.deleted() == ((r.flags & userbase::mystic::kFlagDeleted) != 0),
                "deleted is the flag");
  }
  if (named) fuzz::Check(handle.size() <= 30, "the scan's name within its room");
  userbase::UserInfo info;
  std::string why;
  const userbase::Decoded shown = userbase::mystic::DecodeUserRecord(
      std::string_view(reinterpret_cast<const char*>(data), size), &info, &why);
  fuzz::Check((shown == userbase::Decoded::kBad) == !ok, "the screen's decoder agrees");
  fuzz::Check(shown != userbase::Decoded::kUser || (!r.deleted() && info.name == r.handle),
              "a deleted user is never shown");
  fuzz::Check(!info.total_minutes && !info.language, "nothing invented");
  fuzz::Check(
      userbase::mystic::CheckFileSize(size).empty() == (size % userbase::mystic::kRecordSize == 0),
      "whole records only");
  for (size_t at = 0; at + 4 <= size && at < 64; at += 4) {
    const uint32_t v = data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                       static_cast<uint32_t>(data[at + 3]) << 24;
    fuzz::Check(Real(userbase::mystic::JulianDate(static_cast<int32_t>(v))),
                "Julian days are dates");
    userbase::mystic::Stamp s;
    if (userbase::mystic::DosStamp(v, &s)) fuzz::Check(Real(s), "DOS stamps are dates");
  }
  return 0;
}
