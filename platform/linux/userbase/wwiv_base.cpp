// WWIV (see bases.h): names.lst and user.lst each read under a shared flock, as the board takes its
// own exclusive one on every open; a names.lst caught empty or short (the board rewrites it whole)
// or out of step with user.lst gives way to a scan of user.lst.
#include <string>

#include "platform/dosfile.h"
#include "platform/linux/userbase/bases.h"
#include "platform/linux/userbase/paths.h"
#include "platform/linux/userbase/record_file.h"
#include "userbase/names.h"
#include "userbase/wwiv.h"

namespace plat::userbases {

namespace {

namespace wwiv = userbase::wwiv;
constexpr size_t kRecord = wwiv::kUserRecordSize;

enum class Step : uint8_t { kFound, kNotFound, kScan, kLocked, kError };

UserLookup AnswerOf(Step s) {
  switch (s) {
    case Step::kFound:
      return UserLookup::kFound;
    case Step::kNotFound:
      return UserLookup::kNotFound;
    case Step::kLocked:
      return UserLookup::kLocked;
    default:
      return UserLookup::kError;
  }
}

// Decodes record n of the file at path; kScan for a record that is not the user named.
Step Decode(std::string_view record, const std::string& path, uint64_t n, const std::string& name,
            userbase::UserInfo* info, UserBaseError* error) {
  std::string why;
  userbase::UserInfo found;
  const userbase::Decoded d = wwiv::DecodeUserRecord(record, &found, &why);
  if (d == userbase::Decoded::kBad) {
    *error = BadRecord(path, n, why);
    return Step::kError;
  }
  if (d == userbase::Decoded::kGone || !userbase::SameName(wwiv::RecordName(record), name))
    return Step::kScan;
  *info = std::move(found);
  return Step::kFound;
}

// The number names.lst gives the name: kFound with *number, kNotFound, or kScan when the
// index cannot be trusted (missing, empty, or not a whole number of entries).
Step LookInIndex(const std::string& path, const std::string& name, uint16_t* number,
                 UserBaseError* error) {
  RecordFile index;
  UserBaseError missing;
  if (!index.Open(path, &missing)) {
    if (missing.code == kErrFileNotFound) return Step::kScan;
    *error = missing;
    return Step::kError;
  }
  switch (index.LockWhole(error)) {
    case LockResult::kBusy:
      return Step::kLocked;
    case LockResult::kFailed:
      return Step::kError;
    case LockResult::kHeld:
      break;
  }
  uint64_t size = 0;
  Step step = Step::kNotFound;
  if (!index.Size(&size, error)) {
    step = Step::kError;
  } else if (size == 0 || size % wwiv::kIndexEntrySize != 0) {
    step = Step::kScan;
  }
  constexpr size_t kBlock = kScanBytes / wwiv::kIndexEntrySize * wwiv::kIndexEntrySize;
  const userbase::SlotName wanted(name, wwiv::kIndexNameRoom, std::string_view("\0", 1));
  std::string block;
  for (uint64_t pos = 0; step == Step::kNotFound && pos < size; pos += kBlock) {
    if (!index.ReadAt(pos, kBlock, &block, error)) {
      step = Step::kError;
      break;
    }
    if (block.empty()) break;
    const size_t count = block.size() / wwiv::kIndexEntrySize;
    const size_t k = wanted.FirstIn<wwiv::kIndexEntrySize>(block.data(), count);
    if (k < count) {
      const size_t at = k * wwiv::kIndexEntrySize;
      *number =
          wwiv::DecodeIndexEntry(std::string_view(block).substr(at, wwiv::kIndexEntrySize)).number;
      step = Step::kFound;
    }
  }
  index.UnlockWhole();
  return step;
}

class WwivLookup {
 public:
  WwivLookup(const UserBase& base, const std::string& name, userbase::UserInfo* info,
             UserBaseError* error)
      : base_(base), name_(name), info_(info), error_(error) {}

  UserLookup Run() {
    uint16_t number = 0;
    Step step = LookInIndex(Join(Parent(base_.file), "names.lst"), name_, &number, error_);
    if (step == Step::kFound) step = number == 0 ? Step::kScan : ReadOne(number);
    if (step == Step::kScan) step = ScanUsers();
    return AnswerOf(step);
  }

 private:
  Step Lock(RecordFile* users) {
    if (!users->Open(base_.file, error_)) return Step::kError;
    switch (users->LockWhole(error_)) {
      case LockResult::kBusy:
        return Step::kLocked;
      case LockResult::kFailed:
        return Step::kError;
      case LockResult::kHeld:
        return Step::kFound;
    }
    return Step::kError;
  }

  // The record names.lst named: the user, or kScan when it is no longer theirs.
  Step ReadOne(uint64_t n) {
    RecordFile users;
    const Step locked = Lock(&users);
    if (locked != Step::kFound) return locked;
    std::string record;
    uint64_t size = 0;
    const bool read = users.ReadAt(n * kRecord, kRecord, &record, error_) &&
                      (record.size() == kRecord || users.Size(&size, error_));
    users.UnlockWhole();
    if (!read) return Step::kError;
    if (record.empty()) return Step::kScan;  // beyond the end: an index out of step
    if (record.size() < kRecord) {
      *error_ = CutRecord(users.path(), n, size);
      return Step::kError;
    }
    return Decode(record, users.path(), n, name_, info_, error_);
  }

  // Every record from 1, under one lock.
  Step ScanUsers() {
    RecordFile users;
    const Step locked = Lock(&users);
    if (locked != Step::kFound) return locked;
    Step step = Step::kNotFound;
    uint64_t size = 0;
    if (!users.Size(&size, error_)) step = Step::kError;
    constexpr size_t kBlock = kScanBytes / kRecord * kRecord;
    std::string block;
    for (uint64_t pos = kRecord; step == Step::kNotFound && pos < size; pos += kBlock) {
      if (!users.ReadAt(pos, kBlock, &block, error_)) {
        step = Step::kError;
        break;
      }
      for (size_t at = 0; at + kRecord <= block.size(); at += kRecord) {
        const std::string_view record = std::string_view(block).substr(at, kRecord);
        if (!userbase::SameName(wwiv::RecordName(record), name_)) continue;
        const Step s = Decode(record, users.path(), (pos + at) / kRecord, name_, info_, error_);
        if (s == Step::kScan) continue;
        step = s;
        break;
      }
      if (step == Step::kNotFound && block.size() % kRecord != 0) {
        *error_ = CutRecord(users.path(), (pos + block.size()) / kRecord, size);
        step = Step::kError;
      }
      if (block.size() < kBlock) break;
    }
    users.UnlockWhole();
    return step;
  }

  const UserBase& base_;
  const std::string& name_;
  userbase::UserInfo* info_;
  UserBaseError* error_;
};

}  // namespace

UserLookup FindWwiv(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                    UserBaseError* error) {
  return WwivLookup(base, name, info, error).Run();
}

}  // namespace plat::userbases
