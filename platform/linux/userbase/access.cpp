// The user bases opened, counted and named (see userbase_access.h), and what the boards'
// readers share (bases.h).
#include <ctime>
#include <string>

#include "platform/dosfile.h"
#include "platform/linux/userbase/bases.h"
#include "platform/linux/userbase/paths.h"
#include "platform/linux/userbase/record_file.h"
#include "platform/linux/userbase/userbase_access.h"
#include "userbase/board_config.h"
#include "userbase/dates.h"
#include "userbase/mystic.h"
#include "userbase/synchronet.h"
#include "userbase/wwiv.h"

namespace plat::userbases {

namespace {

using userbase::Kind;

// A time counted in UTC as the wall clock of this machine's zone shows it.
void ToLocal(std::optional<userbase::Moment>* when) {
  if (!*when || !(*when)->utc) return;
  const time_t t = static_cast<time_t>((*when)->seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return;
  const int64_t days =
      userbase::DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  (*when)->seconds = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  (*when)->utc = false;
}

constexpr size_t kConfigMax = 4 << 20;

// The entries of the base's name index that name a user (Synchronet blanks a deleted user's
// slot, WWIV takes the entry out); false when there is no index to count, or it is caught
// short or empty.
bool CountNamed(const UserBase& base, uint64_t* named) {
  const bool wwiv = base.kind == Kind::kWwiv;
  const size_t entry =
      wwiv ? userbase::wwiv::kIndexEntrySize : userbase::synchronet::kNameRecordSize;
  RecordFile index;
  UserBaseError ignored;
  uint64_t size = 0;
  if (!index.Open(Join(Parent(base.file), wwiv ? "names.lst" : "name.dat"), &ignored) ||
      !index.Size(&size, &ignored) || size == 0 || size % entry != 0)
    return false;
  if (wwiv) {
    *named = size / entry;
    return true;
  }
  const size_t block = kScanBytes / entry * entry;
  std::string bytes;
  *named = 0;
  for (uint64_t pos = 0; pos < size; pos += block) {
    if (!index.ReadAt(pos, block, &bytes, &ignored)) return false;
    for (size_t at = 0; at + entry <= bytes.size(); at += entry) {
      const char first = bytes[at];
      if (first != userbase::synchronet::kPad && first != '\r' && first != '\n') ++*named;
    }
    if (bytes.size() < block) break;
  }
  return true;
}

}  // namespace

size_t RecordSizeOf(const UserBase& base) {
  if (base.kind == Kind::kWwiv) return userbase::wwiv::kUserRecordSize;
  if (base.kind == Kind::kMystic) return userbase::mystic::kRecordSize;
  return LastPart(base.file) == "user.dat" ? userbase::synchronet::kDatRecordSize
                                           : userbase::synchronet::kTabRecordSize;
}

UserBaseError CutRecord(const std::string& path, uint64_t record, uint64_t file_size) {
  return UserBaseError{kErrCut, path + ": record " + std::to_string(record) +
                                    " is cut short (the file ends after " +
                                    std::to_string(file_size) + " bytes)"};
}

UserBaseError BadRecord(const std::string& path, uint64_t record, const std::string& why) {
  return UserBaseError{kErrBadRecord, path + ": record " + std::to_string(record) + ": " + why};
}

bool Open(const UserBase& base, uint32_t* users, UserBaseError* error) {
  if (base.kind == Kind::kEnigma) return OpenEnigma(base, users, error);
  RecordFile file;
  uint64_t size = 0;
  if (!file.Open(base.file, error) || !file.Size(&size, error)) return false;
  if (base.kind == Kind::kMystic && !CheckMysticSize(base.file, size, error)) return false;
  uint64_t records = size / RecordSizeOf(base);
  if (base.kind == Kind::kWwiv) records = records > 0 ? records - 1 : 0;  // record 0 is no user
  // The users not deleted, as the name index counts them; the records where it cannot.
  uint64_t named = 0;
  if (CountNamed(base, &named)) records = named;
  *users = records > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(records);
  return true;
}

UserLookup Find(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                UserBaseError* error) {
  UserLookup answer = UserLookup::kNotFound;
  switch (base.kind) {
    case Kind::kSynchronet:
      answer = FindSynchronet(base, name, info, error);
      break;
    case Kind::kWwiv:
      answer = FindWwiv(base, name, info, error);
      break;
    case Kind::kMystic:
      answer = FindMystic(base, name, info, error);
      break;
    case Kind::kEnigma:
      answer = FindEnigma(base, name, info, error);
      break;
    default:
      *error = UserBaseError{kErrFileNotFound, base.file + ": no base of this kind is read here"};
      return UserLookup::kError;
  }
  if (answer == UserLookup::kFound) {
    ToLocal(&info->last_call);
    ToLocal(&info->first_call);
  }
  return answer;
}

std::string BoardName(const UserBase& base) {
  if (base.dir.empty()) return std::string();
  std::string text;
  switch (base.kind) {
    case Kind::kSynchronet:
      if (!ReadSmallFile(Join(base.dir, "ctrl/main.ini"), kConfigMax, &text)) return {};
      return userbase::SynchronetBoardName(text);
    case Kind::kWwiv:
      if (!ReadSmallFile(Join(base.dir, "config.json"), kConfigMax, &text)) return {};
      return userbase::WwivBoardName(text);
    default:
      return std::string();
  }
}

}  // namespace plat::userbases
