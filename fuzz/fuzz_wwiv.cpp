// Any bytes as WWIV's records: a user.lst record, a names.lst entry, or the text of
// config.json. A decoder never reads past what it is given, and what it gives keeps its
// promises: a user has a name of at most 31 bytes, in the board's proper case, dates are
// dates, time is not negative, a refusal says why.
//
// Input: a selector byte, then the bytes. Selector bit 0 set: the bytes are fitted to the
// record's length (cut, or padded with NUL); bits 1-2 choose the decoder.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/common.h"
#include "userbase/board_config.h"
#include "userbase/dates.h"
#include "userbase/wwiv.h"

namespace {

namespace wwiv = userbase::wwiv;

std::string Fitted(std::string_view bytes, size_t size) {
  std::string r(bytes.substr(0, size));
  r.resize(size, '\0');
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool fit = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch ((data[0] >> 1) & 3) {
    case 0: {
      const std::string r = fit ? Fitted(bytes, wwiv::kUserRecordSize) : std::string(bytes);
      userbase::UserInfo u;
      std::string error;
      const userbase::Decoded d = wwiv::DecodeUserRecord(r, &u, &error);
      if (d == userbase::Decoded::kBad) fuzz::Check(!error.empty(), "a refused record says why");
      if (d != userbase::Decoded::kUser) break;
      fuzz::Check(!u.name.empty() && u.name.size() <= wwiv::kNameRoom, "a name fits its room");
      fuzz::Check(u.name == wwiv::ProperName(u.name), "a name is shown in proper case");
      if (u.birth_date) fuzz::Check(userbase::IsCalendarDate(*u.birth_date), "a date");
      fuzz::Check(u.total_minutes && *u.total_minutes >= 0, "time is not negative");
      break;
    }
    case 1: {
      const std::string e = Fitted(bytes, wwiv::kIndexEntrySize);
      fuzz::Check(wwiv::DecodeIndexEntry(e).name.size() <= wwiv::kIndexNameRoom, "name room");
      break;
    }
    case 2:
      fuzz::Check(wwiv::ProperName(bytes).size() == bytes.size(), "proper case keeps length");
      break;
    default:
      userbase::WwivBoardName(bytes);
      userbase::WwivDataDir(bytes);
      break;
  }
  return 0;
}
