// Mystic 1.10 (see bases.h): users.dat scanned record by record, each record taken whole in one
// read (the board locks nothing and writes whole records). A file that does not fit the 1.10 layout
// is refused, never shown.
#include <string>

#include "platform/linux/userbase/bases.h"
#include "platform/linux/userbase/record_file.h"
#include "userbase/mystic.h"
#include "userbase/names.h"

namespace plat::userbases {

namespace {

namespace mystic = userbase::mystic;
constexpr size_t kRecord = mystic::kRecordSize;

UserBaseError NotTheLayout(const std::string& path, const std::string& why) {
  return UserBaseError{kErrBadRecord, path + ": " + why};
}

}  // namespace

bool CheckMysticSize(const std::string& path, uint64_t size, UserBaseError* error) {
  const std::string why = mystic::CheckFileSize(size);
  if (why.empty()) return true;
  *error = NotTheLayout(path, why);
  return false;
}

UserLookup FindMystic(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                      UserBaseError* error) {
  RecordFile users;
  uint64_t size = 0;
  if (!users.Open(base.file, error) || !users.Size(&size, error)) return UserLookup::kError;
  if (!CheckMysticSize(base.file, size, error)) return UserLookup::kError;
  constexpr size_t kBlock = kScanBytes / kRecord * kRecord;
  std::string block;
  for (uint64_t pos = 0; pos < size; pos += kBlock) {
    if (!users.ReadAt(pos, kBlock, &block, error)) return UserLookup::kError;
    for (size_t at = 0; at + kRecord <= block.size(); at += kRecord) {
      const std::string_view record = std::string_view(block).substr(at, kRecord);
      const uint64_t n = (pos + at) / kRecord + 1;
      std::string_view handle;
      if (!mystic::DecodeHandle(reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                                &handle)) {
        *error = NotTheLayout(base.file, "record " + std::to_string(n) +
                                             ": the Handle does not fit its room of 30: not "
                                             "Mystic 1.10's layout (1536-byte records)");
        return UserLookup::kError;
      }
      if (!userbase::SameName(handle, name)) continue;
      userbase::UserInfo found;
      std::string why;
      switch (mystic::DecodeUserRecord(record, &found, &why)) {
        case userbase::Decoded::kBad:
          *error = NotTheLayout(base.file, "record " + std::to_string(n) + ": " + why);
          return UserLookup::kError;
        case userbase::Decoded::kGone:
          continue;
        case userbase::Decoded::kUser:
          *info = std::move(found);
          return UserLookup::kFound;
      }
    }
    // The file grew or shrank while it was read: what was read whole has been looked at.
    if (block.size() < kBlock) break;
  }
  return UserLookup::kNotFound;
}

}  // namespace plat::userbases
