#include "host/lookup.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "door/calllog.h"
#include "door/colour.h"
#include "door/door_state.h"
#include "door/output.h"
#include "host/host_state.h"
#include "host/infoscreen.h"
#include "pcenv/pcenv.h"
#include "platform/dosfile.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "util/strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A name as an index entry stores it, for a first test of eight bytes of an entry at once:
// the length byte and up to seven characters, under a mask of the bytes that the name decides.
// Passing it is needed for a match, not enough: Matches decides. (A length byte past the
// name's room is cut to the room, so a name that fills the room leaves the length byte out.)
class IndexNameProbe {
 public:
  static constexpr size_t kGroup = 8;  // entries that AnyMayMatch tests at once

  explicit IndexNameProbe(const std::string& name) : name_(name) {
    uint8_t want[8] = {};
    uint8_t mask[8] = {};
    want[0] = static_cast<uint8_t>(name.size());
    mask[0] = name.size() < kIndexNameRoom - 1 ? 0xFF : 0x00;
    for (size_t i = 0; i < 7 && i < name.size(); ++i) {
      want[1 + i] = static_cast<uint8_t>(name[i]);
      mask[1 + i] = 0xFF;
    }
    std::memcpy(&want_, want, sizeof want_);
    std::memcpy(&mask_, mask, sizeof mask_);
    want_ &= mask_;
  }

  bool MayMatch(const uint8_t* entry) const { return (Head(entry) & mask_) == want_; }

  // How many bytes from the head's start the name decides whole (8, 4 or 0, for a name of at
  // least seven characters, at least three, or fewer or one that fills the room): a test of
  // that many bytes against Wanted() needs no mask.
  size_t WholeBytes() const {
    if (mask_ == ~uint64_t{0}) return 8;
    return First<uint32_t>(mask_) == ~uint32_t{0} ? 4 : 0;
  }
  // The wanted bytes of the head's first sizeof(Word) as a Word loaded from an entry holds them.
  template <typename Word>
  Word Wanted() const {
    return First<Word>(want_);
  }

  // Whether any of the kGroup entries from group may match.
  bool AnyMayMatch(const uint8_t* group) const {
#if defined(__SSE2__)
    // Two entries' heads in one register; a head passes when both its 32-bit halves do.
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(mask_));
    const __m128i want = _mm_set1_epi64x(static_cast<long long>(want_));
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < kGroup; k += 2) {
      const uint8_t* e = group + k * kIndexEntrySize;
      __m128i heads = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e));
      heads = _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(heads),
                                            reinterpret_cast<const double*>(e + kIndexEntrySize)));
      const __m128i halves = _mm_cmpeq_epi32(_mm_and_si128(heads, mask), want);
      any = _mm_or_si128(any, _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xB1)));
    }
    return _mm_movemask_epi8(any) != 0;
#else
    // d ^ (d - 1) has its top bit set when d is zero (and when only d's top bit is set, which
    // MayMatch then turns down).
    uint64_t any = 0;
    for (size_t k = 0; k < kGroup; ++k) {
      const uint64_t d = (Head(group + k * kIndexEntrySize) & mask_) ^ want_;
      any |= d ^ (d - 1);
    }
    return (any >> 63) != 0;
#endif
  }

  // The stored name's length first, then its bytes, in place: no text is built per entry.
  bool Matches(const uint8_t* entry) const {
    return StoredText(entry, kIndexNameAt, kIndexNameRoom) == name_;
  }

 private:
  // The first sizeof(Word) bytes of v as it is stored.
  template <typename Word>
  static Word First(const uint64_t& v) {
    Word w;
    std::memcpy(&w, &v, sizeof w);
    return w;
  }

  static uint64_t Head(const uint8_t* entry) {
    uint64_t head;
    std::memcpy(&head, entry + kIndexNameAt, sizeof head);
    return head;
  }

  std::string_view name_;
  uint64_t want_ = 0;
  uint64_t mask_ = 0;
};

static_assert(kIndexNameAt + 8 <= kIndexEntrySize);

// The first of count entries at block that matches, or count. A group of entries that none
// may match is passed over with one branch.
size_t FirstMatchByGroups(const IndexNameProbe& probe, const uint8_t* block, size_t count) {
  constexpr size_t kGroup = IndexNameProbe::kGroup;
  size_t i = 0;
  for (; i + kGroup <= count; i += kGroup) {
    if (!probe.AnyMayMatch(block + i * kIndexEntrySize)) continue;
    for (size_t k = i; k < i + kGroup; ++k) {
      const uint8_t* entry = block + k * kIndexEntrySize;
      if (probe.MayMatch(entry) && probe.Matches(entry)) return k;
    }
  }
  for (; i < count; ++i) {
    const uint8_t* entry = block + i * kIndexEntrySize;
    if (probe.MayMatch(entry) && probe.Matches(entry)) return i;
  }
  return count;
}

// FirstMatch where the probe decides a whole word of Word's width from the entry's start:
// each entry costs one compare of a load with the wanted word (a fused compare and branch
// that is not taken), four entries to a turn of the loop.
template <typename Word>
size_t FirstMatchByWord(const IndexNameProbe& probe, const uint8_t* block, size_t count) {
  static_assert(kIndexNameAt + sizeof(Word) <= kIndexEntrySize);
  const Word want = probe.Wanted<Word>();
  const auto passes = [&](size_t i) {
    Word head;
    std::memcpy(&head, block + i * kIndexEntrySize + kIndexNameAt, sizeof head);
    return head == want && probe.Matches(block + i * kIndexEntrySize);
  };
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    if (passes(i)) return i;
    if (passes(i + 1)) return i + 1;
    if (passes(i + 2)) return i + 2;
    if (passes(i + 3)) return i + 3;
  }
  for (; i < count; ++i) {
    if (passes(i)) return i;
  }
  return count;
}

// The first of count entries at block that matches, or count.
size_t FirstMatch(const IndexNameProbe& probe, const uint8_t* block, size_t count) {
  switch (probe.WholeBytes()) {
    case 8:
      return FirstMatchByWord<uint64_t>(probe, block, count);
    case 4:
      return FirstMatchByWord<uint32_t>(probe, block, count);
    default:
      return FirstMatchByGroups(probe, block, count);
  }
}

// The record number of the first entry named name in Users.Idx, or -1.
int32_t ScanIndex(const std::string& name) {
  plat::TypedFile idx;
  plat::CheckIo(plat::TypedOpen(&idx, Str255(DataDir.str() + "Users.Idx"), kIndexEntrySize),
                kSiteIndexOpen);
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
    const size_t at = FirstMatch(probe, block.data(), got);
    if (at < got) {
      found = static_cast<int16_t>(UInt16At(block.data() + at * kIndexEntrySize + kIndexRecordAt));
      matched = true;
    }
  }
  plat::CheckIo(plat::TypedClose(&idx), kSiteIndexClose);
  return found;
}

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
  const bool found = FindUser(name, &FoundUser);
  CallLogLookup(name.str(), found);
  if (found) {
    ShowUserInfo(FoundUser);
    return;
  }
  DoorSetColour(7);
  DoorWrite("The username \"");
  DoorSetColour(15);
  DoorWrite(name);
  DoorSetColour(7);
  DoorWrite("\" does no exist on ");
  DoorSetColour(15);
  DoorWriteStored(DoorState.BbsName);  // the board's name from its drop file
  DoorWriteLn("", 2);
}
