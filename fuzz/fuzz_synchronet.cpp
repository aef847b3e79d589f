// Any bytes as Synchronet's records: a user.tab line, a user.dat record, a name.dat slot or
// the text of ctrl/main.ini. A decoder never reads past what it is given, and what it gives
// keeps its promises: a user has a name, dates are dates, counts are not negative, a refusal
// says why.
//
// Input: a selector byte, then the bytes. Selector bit 0 set: the bytes are fitted to the
// record's length (cut, or padded with the format's own filler and end), so that most inputs
// are records of the right size; bits 1-2 choose the decoder.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/common.h"
#include "userbase/board_config.h"
#include "userbase/dates.h"
#include "userbase/synchronet.h"

namespace {

namespace sbbs = userbase::synchronet;

std::string Fitted(std::string_view bytes, size_t size, char pad, std::string_view end) {
  std::string r(bytes.substr(0, size));
  r.resize(size, pad);
  r.replace(size - end.size(), end.size(), end);
  return r;
}

void CheckUser(userbase::Decoded d, const userbase::UserInfo& u, const std::string& error,
               bool tab) {
  if (d == userbase::Decoded::kBad) {
    fuzz::Check(!error.empty(), "a refused record says why");
    return;
  }
  if (d != userbase::Decoded::kUser) return;
  fuzz::Check(!u.name.empty(), "a user has a name");
  if (tab) fuzz::Check(u.name.find('\t') == std::string::npos, "a user.tab field holds no TAB");
  if (u.birth_date) fuzz::Check(userbase::IsCalendarDate(*u.birth_date), "a birth date is a date");
  fuzz::Check(!u.total_calls || *u.total_calls >= 0, "calls are not negative");
  fuzz::Check(!u.total_minutes || *u.total_minutes >= 0, "time is not negative");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool fit = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  userbase::UserInfo u;
  std::string error;
  switch ((data[0] >> 1) & 3) {
    case 0: {
      const std::string r =
          fit ? Fitted(bytes, sbbs::kTabRecordSize, '\t', "\n") : std::string(bytes);
      CheckUser(sbbs::DecodeTabRecord(r, &u, &error), u, error, true);
      break;
    }
    case 1: {
      const std::string r =
          fit ? Fitted(bytes, sbbs::kDatRecordSize, sbbs::kPad, "\r\n") : std::string(bytes);
      CheckUser(sbbs::DecodeDatRecord(r, &u, &error), u, error, false);
      break;
    }
    case 2: {
      const std::string r = Fitted(bytes, sbbs::kNameRecordSize, sbbs::kPad, "\r\n");
      fuzz::Check(sbbs::NameRecordAlias(r).size() <= sbbs::kNameRoom, "an alias fits its room");
      break;
    }
    default:
      userbase::SynchronetBoardName(bytes);
      break;
  }
  return 0;
}
