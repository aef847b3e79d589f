// Any bytes as Telegard's user files and a typed name: the lookup must find exactly the first
// index entry of that name, read that user's record and nothing else, or end with an I/O
// error where the files are broken; the information screen must show any record it is given.
//
// Input: flags, the index length (2 bytes, little-endian), a name selector, the name's bytes,
// then Users.Idx and Users.Dat. A selector below 128 is the name's length; from 128 on the
// name is that of index entry (selector - 128), so that lookups hit as often as they miss.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_state.h"
#include "door/startup.h"
#include "fuzz/common.h"
#include "host/host_state.h"
#include "host/infoscreen.h"
#include "host/lookup.h"
#include "pcenv/pcenv.h"
#include "platform/sim/sim.h"

namespace {

constexpr size_t kNameMax = 36;

struct Input {
  uint8_t flags = 0;
  std::string name;
  std::string_view idx, dat;
};

bool Split(const uint8_t* data, size_t size, Input* in) {
  if (size < 4) return false;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  in->flags = data[0];
  size_t idx_len = data[1] | (static_cast<size_t>(data[2]) << 8);
  uint8_t sel = data[3];
  std::string_view rest = all.substr(4);
  std::string_view typed;
  if (sel < 128) {
    typed = rest.substr(0, std::min<size_t>(sel, rest.size()));
    rest.remove_prefix(typed.size());
  }
  idx_len = std::min(idx_len, rest.size());
  in->idx = rest.substr(0, idx_len);
  in->dat = rest.substr(idx_len);
  if (sel >= 128) {
    size_t at = static_cast<size_t>(sel - 128) * kIndexEntrySize;
    if (at < in->idx.size()) {
      std::string_view entry = in->idx.substr(at);
      size_t len = std::min<size_t>(static_cast<uint8_t>(entry[0]), kNameMax);
      typed = entry.substr(1, len);
    }
  }
  in->name = std::string(typed.substr(0, kNameMax));
  return true;
}

// What the lookup must come to: the first whole entry whose name equals the upper-cased name
// decides. An error is the read of a part-entry before any match, a negative record number
// other than -1, or a record that lies (wholly or in part) beyond the end of Users.Dat.
enum class Outcome { kNotFound, kFound, kIoError };
Outcome Expect(const Input& in, const std::string& upper, int64_t* record) {
  for (size_t at = 0; at < in.idx.size(); at += kIndexEntrySize) {
    if (in.idx.size() - at < kIndexEntrySize) return Outcome::kIoError;
    const auto* e = reinterpret_cast<const uint8_t*>(in.idx.data() + at);
    size_t len = std::min<size_t>(e[0], kNameMax);
    if (std::string_view(in.idx.data() + at + 1, len) != upper) continue;
    int16_t n = static_cast<int16_t>(e[37] | (e[38] << 8));
    if (n == -1) return Outcome::kNotFound;
    if (n < 0) return Outcome::kIoError;
    if ((static_cast<size_t>(n) + 1) * kUserRecordSize > in.dat.size()) return Outcome::kIoError;
    *record = n;
    return Outcome::kFound;
  }
  return Outcome::kNotFound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in;
  if (!Split(data, size, &in)) return 0;
  sim::Reset();
  if (in.flags & 0x08) sim::probe().share_al = 0;  // no file sharing
  DoorDefaults();
  PcEnvInit();
  DataDir = fuzz::ScratchDir();
  fuzz::WriteScratchFile("Users.Idx", in.idx);
  fuzz::WriteScratchFile("Users.Dat", in.dat);

  const bool remote = (in.flags & 0x01) != 0;
  const uint8_t graphics = (in.flags >> 1) & 0x03;  // 3 is no mode the board knows
  RealNameSecurity = (in.flags & 0x10) ? 0 : 255;
  int64_t record = -1;
  const Outcome want = Expect(in, UpCaseText(in.name), &record);

  UserRecord found;
  bool hit = false;
  try {
    DoorInit(remote ? 1 : 0, remote ? 38400 : 0, "Fuzz Caller", "Fuzz Caller", 3600, graphics, 25);
    DoorState.SecurityLevel = (in.flags & 0x20) ? 255 : 10;
    hit = FindUser(in.name, &found);
  } catch (const sim::Exited& e) {
    fuzz::CloseScratchFiles();
    fuzz::Check(want == Outcome::kIoError, "the lookup ends the program only on broken files");
    fuzz::Check(e.code != 0, "an I/O error ends with its number");
    return 0;
  } catch (const sim::ScriptRanOut&) {
    fuzz::CloseScratchFiles();
    return 0;
  }
  fuzz::Check(want != Outcome::kIoError, "broken user files end the program");
  fuzz::Check(hit == (want == Outcome::kFound), "the first entry of the name decides");
  fuzz::Check(fuzz::CloseScratchFiles() == 0, "a lookup closes both files");
  if (hit) {
    std::string_view raw(in.dat.data() + record * kUserRecordSize, kUserRecordSize);
    fuzz::Check(std::equal(raw.begin(), raw.end(), found.Raw.begin(),
                           [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }),
                "the record read is the one the entry names");
  }
  // The screens themselves: the information screen of the record, then the whole lookup with
  // its announcement and, for a miss, the not-found line. Neither may end the call.
  try {
    if (hit) ShowUserInfo(found);
    LookUpUser(in.name);
  } catch (const sim::Exited&) {
    fuzz::Check(false, "showing a user ends no call");
  }
  return 0;
}
