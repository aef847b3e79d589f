#include "host/lookup.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "door/calllog.h"
#include "door/colour.h"
#include "door/door_state.h"
#include "door/output.h"
#include "host/board_lookup.h"
#include "host/host_state.h"
#include "host/index_match.h"
#include "host/infoscreen.h"
#include "pcenv/pcenv.h"
#include "platform/dosfile.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "util/strings.h"

using namespace hosttext;

namespace {

// Code locations named in the runtime's report, one for each file operation here.
constexpr uint32_t kSiteIndexOpen = 0x00031A04;
constexpr uint32_t kSiteIndexRead = 0x00031A6E;
constexpr uint32_t kSiteIndexReadLast = 0x00031A92;
constexpr uint32_t kSiteIndexClose = 0x00031AB8;
constexpr uint32_t kSiteUsersOpen = 0x00031B21;
constexpr uint32_t kSiteUsersSeek = 0x00031B47;
constexpr uint32_t kSiteUsersRead = 0x00031B63;
constexpr uint32_t kSiteUsersClose = 0x00031B80;

// Entries read from Users.Idx per call: just under 64 KB.
constexpr size_t kIndexBlockEntries = 1680;

// A text stored as a length byte and characters at offset, with room bytes in all up to the
// next field: at most room - 1 characters are taken.
std::string_view StoredText(const uint8_t* bytes, size_t offset, size_t room) {
  size_t len = bytes[offset];
  if (len > room - 1) len = room - 1;
  return std::string_view(reinterpret_cast<const char*>(bytes + offset + 1), len);
}

int32_t Int32At(const uint8_t* b) {
  uint32_t v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return static_cast<int32_t>(v);
}

uint16_t UInt16At(const uint8_t* b) {
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

void OpenModeForScan() {
  if (ShareInstalled) plat::SetFileMode(plat::kModeDenyWrite);
}

void OpenModeAfterScan() {
  if (ShareInstalled) plat::SetFileMode(plat::kModeDenyNone);
}

// The record number of the first entry named name in Users.Idx, or -1.
int32_t ScanIndex(const std::string& name) {
  plat::TypedFile idx;
  const int err = plat::TypedOpen(&idx, Str255(DataDir.str() + "Users.Idx"), kIndexEntrySize);
  // A relative data path was looked for in two places: the report names both.
  if (err != 0) plat::RuntimeError(err, kSiteIndexOpen, DataDirElsewhere);
  std::vector<uint8_t> block(kIndexBlockEntries * kIndexEntrySize);
  const IndexNameProbe probe(name);
  int32_t found = -1;
  bool matched = false;
  while (!matched && !plat::TypedEof(&idx)) {
    size_t got = 0;
    plat::CheckIo(plat::TypedReadMany(&idx, block.data(), kIndexBlockEntries, &got),
                  kSiteIndexRead);
    if (got == 0) {
      // Only a part-entry is left: reading it fails as the end test goes by bytes.
      plat::CheckIo(plat::TypedRead(&idx, block.data()), kSiteIndexReadLast);
      got = 1;
    }
    const size_t at = FirstIndexMatch(probe, block.data(), got);
    if (at < got) {
      found = static_cast<int16_t>(UInt16At(block.data() + at * kIndexEntrySize + kIndexRecordAt));
      matched = true;
    }
  }
  plat::CheckIo(plat::TypedClose(&idx), kSiteIndexClose);
  return found;
}

// The not-found line for the name typed.
void NotFound(ShortString<36> name);

}  // namespace

UserIndexEntry DecodeIndexEntry(const uint8_t* bytes) {
  UserIndexEntry e;
  e.Name = StoredText(bytes, kIndexNameAt, kIndexNameRoom);
  e.RecordNumber = static_cast<int16_t>(UInt16At(bytes + kIndexRecordAt));
  return e;
}

UserRecord DecodeUserRecord(const uint8_t* bytes) {
  UserRecord r;
  std::memcpy(r.Raw.data(), bytes, kUserRecordSize);
  r.Name = StoredText(bytes, kUserNameAt, kUserNameRoom);
  r.RealName = StoredText(bytes, kRealNameAt, kRealNameRoom);
  r.Location = StoredText(bytes, kLocationAt, kLocationRoom);
  r.LastCall = Int32At(bytes + kLastCallAt);
  r.FirstCall = StoredText(bytes, kFirstCallAt, kFirstCallRoom);
  r.Birthdate = StoredText(bytes, kBirthdateAt, kBirthdateRoom);
  r.Gender = bytes[kGenderAt];
  r.TotalTime = Int32At(bytes + kTotalTimeAt);
  r.TotalCalls = UInt16At(bytes + kTotalCallsAt);
  r.Language = StoredText(bytes, kLanguageAt, kLanguageRoom);
  return r;
}

bool FindUser(ShortString<36> name, UserRecord* record) {
  OpenModeForScan();
  name = UpCaseText(name);
  int32_t found = ScanIndex(name.str());
  OpenModeAfterScan();
  if (found == -1) return false;

  OpenModeForScan();
  plat::TypedFile users;
  plat::CheckIo(plat::TypedOpen(&users, Str255(DataDir.str() + "Users.Dat"), kUserRecordSize),
                kSiteUsersOpen);
  plat::CheckIo(plat::TypedSeek(&users, found), kSiteUsersSeek);
  uint8_t raw[kUserRecordSize];
  plat::CheckIo(plat::TypedRead(&users, raw), kSiteUsersRead);
  plat::CheckIo(plat::TypedClose(&users), kSiteUsersClose);
  OpenModeAfterScan();
  *record = DecodeUserRecord(raw);
  return true;
}

void LookUpUser(ShortString<36> name) {
  DoorWriteLn("", 1);
  DoorSetColour(7);
  DoorWrite("Looking up ");
  DoorSetColour(15);
  DoorWrite(ProperName(name));
  DoorSetColour(8);
  DoorWriteLn(" ...", 2);
  if (UsingBoardBase) {
    userbase::UserInfo info;
    const bool found = FindBoardUser(name.str(), &info);
    CallLogLookup(name.str(), found);
    if (found) {
      ShowInfoScreen(BoardTexts(info));
      return;
    }
    NotFound(name);
    return;
  }
  const bool found = FindUser(name, &FoundUser);
  CallLogLookup(name.str(), found);
  if (found) {
    ShowUserInfo(FoundUser);
    return;
  }
  NotFound(name);
}

namespace {

void NotFound(ShortString<36> name) {
  DoorSetColour(7);
  DoorWrite("The username \"");
  DoorSetColour(15);
  DoorWrite(name);
  DoorSetColour(7);
  DoorWrite("\" does no exist on ");
  DoorSetColour(15);
  DoorWriteStored(DoorState.BbsName);  // the board's name (start-up chose it)
  DoorWriteLn("", 2);
}

}  // namespace
