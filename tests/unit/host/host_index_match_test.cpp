// The search of Users.Idx for a name: the first entry a block holds of the name, against a
// plain scan, for names of every kind of probe (short, a whole word of four or eight bytes, one
// that fills the room) and entries that differ from the name past the probe's bytes; and the
// scalar form of the group test against the SSE2 form, where the build has both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/index_match.h"
#include "host/records.h"

namespace {

// An entry as Users.Idx stores it; length overrides the length byte (a damaged entry's).
void PutEntry(std::vector<uint8_t>* block, const std::string& name, int length = -1) {
  std::vector<uint8_t> e(kIndexEntrySize, 0);
  e[kIndexNameAt] = static_cast<uint8_t>(length >= 0 ? length : static_cast<int>(name.size()));
  std::copy_n(name.begin(), std::min(name.size(), kIndexNameRoom - 1), e.begin() + 1);
  block->insert(block->end(), e.begin(), e.end());
}

size_t PlainScan(const std::vector<uint8_t>& block, const std::string& name) {
  const size_t count = block.size() / kIndexEntrySize;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = block.data() + i * kIndexEntrySize;
    const size_t len = std::min<size_t>(e[kIndexNameAt], kIndexNameRoom - 1);
    if (std::string(reinterpret_cast<const char*>(e + 1), len) == name) return i;
  }
  return count;
}

// Names of each probe's kind, and entries near each of them.
const std::string kRoomFull(kIndexNameRoom - 1, 'Z');
const std::vector<std::string> kNames = {
    "A", "AB", "ABC", "JOHN", "JOHN SM", "JOHN SMITH", "JOHN SMITHERS", kRoomFull,
};

std::vector<std::string> Near(const std::string& name) {
  std::vector<std::string> near = {name.substr(0, name.size() - 1), name + "X"};
  for (size_t at : {size_t{0}, size_t{2}, size_t{6}, size_t{7}, name.size() - 1}) {
    if (at >= name.size()) continue;
    std::string other = name;
    other[at] = static_cast<char>(other[at] ^ 0x01);
    near.push_back(other);
  }
  return near;
}

TEST(FirstIndexMatch, FindsTheFirstEntryAPlainScanFinds) {
  for (const std::string& name : kNames) {
    const IndexNameProbe probe(name);
    for (size_t count : {size_t{1}, size_t{5}, size_t{8}, size_t{13}, size_t{40}}) {
      for (size_t at = 0; at <= count; ++at) {  // at == count: no entry of the name
        std::vector<uint8_t> block;
        const std::vector<std::string> near = Near(name);
        for (size_t i = 0; i < count; ++i) {
          if (i == at) {
            PutEntry(&block, name);
          } else {
            PutEntry(&block, near[i % near.size()]);
          }
        }
        EXPECT_EQ(FirstIndexMatch(probe, block.data(), count), PlainScan(block, name))
            << name << " in " << count << " entries at " << at;
      }
    }
  }
}

TEST(FirstIndexMatch, ALengthBytePastTheRoomCountsAsTheRoom) {
  // A damaged entry whose length byte passes its room holds the name that fills the room.
  std::vector<uint8_t> block;
  PutEntry(&block, "JOHN");
  PutEntry(&block, kRoomFull, 200);
  EXPECT_EQ(FirstIndexMatch(IndexNameProbe(kRoomFull), block.data(), 2), 1u);
  EXPECT_EQ(FirstIndexMatch(IndexNameProbe("JOHN"), block.data(), 2), 0u);
}

TEST(IndexNameProbe, TheScalarGroupTestAnswersAsTheBuiltOne) {
  for (const std::string& name : kNames) {
    const IndexNameProbe probe(name);
    const std::vector<std::string> near = Near(name);
    for (size_t at = 0; at <= IndexNameProbe::kGroup; ++at) {
      std::vector<uint8_t> group;
      for (size_t i = 0; i < IndexNameProbe::kGroup; ++i)
        PutEntry(&group, i == at ? name : near[(i + at) % near.size()]);
      EXPECT_EQ(probe.AnyMayMatch(group.data()), probe.AnyMayMatchScalar(group.data()))
          << name << " at " << at;
      if (at < IndexNameProbe::kGroup) {
        EXPECT_TRUE(probe.AnyMayMatchScalar(group.data())) << name;
      }
    }
  }
}

}  // namespace
