// Synchronet (see bases.h): the alias index name.dat scanned without a lock (as the board's own
// scans read it), then the user's record read under a shared lock on its bytes.
#include <string>

#include "platform/dosfile.h"
#include "platform/linux/userbase/bases.h"
#include "platform/linux/userbase/paths.h"
#include "platform/linux/userbase/record_file.h"
#include "userbase/names.h"
#include "userbase/synchronet.h"

namespace plat::userbases {

namespace {

namespace sbbs = userbase::synchronet;

// The bytes that end a name in name.dat and user.dat.
constexpr std::string_view kAliasEnds("\x03\r\n", 3);

// What became of one candidate record.
enum class Candidate : uint8_t { kFound, kPassOver, kLocked, kError };

class SynchronetLookup {
 public:
  SynchronetLookup(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                   UserBaseError* error)
      : base_(base), name_(name), info_(info), error_(error), size_(RecordSizeOf(base)) {}

  UserLookup Run() {
    RecordFile index;
    UserBaseError missing;
    if (!index.Open(Join(Parent(base_.file), "name.dat"), &missing)) {
      if (missing.code != kErrFileNotFound) return Fail(missing);
      return ScanUsers();
    }
    return ScanIndex(&index);
  }

 private:
  UserLookup Fail(const UserBaseError& e) {
    *error_ = e;
    return UserLookup::kError;
  }

  static UserLookup Answer(Candidate c) {
    return c == Candidate::kLocked ? UserLookup::kLocked : UserLookup::kError;
  }

  // name.dat: one 27-byte alias per user number.
  UserLookup ScanIndex(RecordFile* index) {
    uint64_t size = 0;
    if (!index->Size(&size, error_)) return UserLookup::kError;
    constexpr size_t kBlock = kScanBytes / sbbs::kNameRecordSize * sbbs::kNameRecordSize;
    const userbase::SlotName wanted(name_, sbbs::kNameRoom, kAliasEnds);
    std::string block;
    for (uint64_t pos = 0; pos < size; pos += kBlock) {
      if (!index->ReadAt(pos, kBlock, &block, error_)) return UserLookup::kError;
      if (block.empty()) break;
      const size_t count = block.size() / sbbs::kNameRecordSize;
      constexpr size_t kStride = sbbs::kNameRecordSize;
      size_t k = wanted.FirstIn<kStride>(block.data(), count);
      while (k < count) {
        const Candidate c = Read(pos / kStride + k + 1);
        if (c == Candidate::kFound) return UserLookup::kFound;
        if (c != Candidate::kPassOver) return Answer(c);
        k += 1 + wanted.FirstIn<kStride>(block.data() + (k + 1) * kStride, count - k - 1);
      }
      if (block.size() % sbbs::kNameRecordSize != 0)
        return Fail(CutRecord(index->path(), (pos + block.size()) / sbbs::kNameRecordSize + 1,
                              pos + block.size()));
    }
    return UserLookup::kNotFound;
  }

  // Without name.dat: the aliases of the user file itself, read as the board's scans do.
  UserLookup ScanUsers() {
    if (!Opened()) return UserLookup::kError;
    uint64_t size = 0;
    if (!users_.Size(&size, error_)) return UserLookup::kError;
    const size_t per_block = kScanBytes / size_ > 0 ? kScanBytes / size_ : 1;
    std::string block;
    for (uint64_t pos = 0; pos < size; pos += per_block * size_) {
      if (!users_.ReadAt(pos, per_block * size_, &block, error_)) return UserLookup::kError;
      for (size_t at = 0; at + size_ <= block.size(); at += size_) {
        if (!userbase::SameName(AliasOf(std::string_view(block).substr(at, size_)), name_))
          continue;
        const Candidate c = Read((pos + at) / size_ + 1);
        if (c == Candidate::kFound) return UserLookup::kFound;
        if (c != Candidate::kPassOver) return Answer(c);
      }
      if (block.size() % size_ != 0)
        return Fail(CutRecord(users_.path(), (pos + block.size()) / size_ + 1, size));
    }
    return UserLookup::kNotFound;
  }

  std::string_view AliasOf(std::string_view record) const {
    if (size_ == sbbs::kDatRecordSize) {
      return userbase::TextUpTo(record.substr(sbbs::kDatAliasAt, sbbs::kDatAliasLen), kAliasEnds);
    }
    const size_t first = record.find('\t');
    if (first == std::string_view::npos) return {};
    const std::string_view rest = record.substr(first + 1);
    return rest.substr(0, rest.find('\t'));
  }

  bool Opened() {
    if (opened_) return true;
    opened_ = users_.Open(base_.file, error_);
    return opened_;
  }

  // User number n: its record under the board's lock, decoded.
  Candidate Read(uint64_t n) {
    if (!Opened()) return Candidate::kError;
    const uint64_t start = (n - 1) * size_;
    switch (users_.LockRange(start, size_, error_)) {
      case LockResult::kBusy:
        return Candidate::kLocked;
      case LockResult::kFailed:
        return Candidate::kError;
      case LockResult::kHeld:
        break;
    }
    std::string record;
    const bool read = users_.ReadAt(start, size_, &record, error_);
    users_.UnlockRange(start, size_);
    if (!read) return Candidate::kError;
    if (record.size() < size_) {
      uint64_t file_size = 0;
      if (!users_.Size(&file_size, error_)) return Candidate::kError;
      *error_ = CutRecord(users_.path(), n, file_size);
      return Candidate::kError;
    }
    std::string why;
    userbase::UserInfo info;
    const userbase::Decoded d = size_ == sbbs::kDatRecordSize
                                    ? sbbs::DecodeDatRecord(record, &info, &why)
                                    : sbbs::DecodeTabRecord(record, &info, &why);
    if (d == userbase::Decoded::kBad) {
      *error_ = BadRecord(users_.path(), n, why);
      return Candidate::kError;
    }
    // A deleted or inactive user, or an index entry the board has since given to another.
    if (d == userbase::Decoded::kGone || !userbase::SameName(info.name, name_))
      return Candidate::kPassOver;
    *info_ = std::move(info);
    return Candidate::kFound;
  }

  const UserBase& base_;
  const std::string& name_;
  userbase::UserInfo* info_;
  UserBaseError* error_;
  const size_t size_;
  RecordFile users_;
  bool opened_ = false;
};

}  // namespace

UserLookup FindSynchronet(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                          UserBaseError* error) {
  return SynchronetLookup(base, name, info, error).Run();
}

}  // namespace plat::userbases
