// A name index read in large blocks: every entry once, in order, whole across the blocks'
// ends; a cut last entry told apart; no more than the size given.
#include "platform/linux/userbase/entry_blocks.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/host/host_fixture.h"

namespace {

using plat::userbases::EntryBlocks;
using plat::userbases::RecordFile;

// Entries of 33 bytes, entry i holding i in decimal.
std::string Numbered(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    std::string e = std::to_string(i);
    e.resize(33, '.');
    bytes += e;
  }
  return bytes;
}

TEST(EntryBlocksTest, EveryEntryOnceInOrder) {
  const struct {
    size_t entries;  // in the file
    size_t extra;    // bytes of a cut entry after them
    size_t scanned;  // entries of the size given
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {20000, 0, 20000}, {20000, 13, 20000}, {20000, 0, 9000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " + " + std::to_string(c.extra));
    hostfix::TempDir dir;
    const std::string path = dir.path + "names.lst";
    const std::string bytes = Numbered(c.entries) + std::string(c.extra, '#');
    hostfix::WriteFile(path, hostfix::Bytes(bytes.begin(), bytes.end()));
    RecordFile file;
    plat::UserBaseError error;
    ASSERT_TRUE(file.Open(path, &error)) << error.text;
    const uint64_t size = c.scanned == c.entries ? bytes.size() : c.scanned * 33;
    EntryBlocks blocks(&file, 33, size);
    uint64_t next = 0;
    while (blocks.Next(&error)) {
      ASSERT_EQ(blocks.first(), next);
      for (size_t k = 0; k < blocks.count(); ++k, ++next) {
        ASSERT_EQ(std::string(blocks.entries() + k * 33, 33).substr(0, std::to_string(next).size()),
                  std::to_string(next));
      }
    }
    EXPECT_FALSE(blocks.failed());
    EXPECT_EQ(next, c.scanned);
    EXPECT_EQ(blocks.cut(), c.scanned == c.entries ? c.extra : 0);
    EXPECT_EQ(blocks.bytes_read(), size);
  }
}

}  // namespace
