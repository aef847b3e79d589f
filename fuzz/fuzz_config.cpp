// Any bytes as the board's Config.Tg: a file of a whole record gives the stored data path cut
// to 79 characters (below the Telegard directory when only there it names a user index); a
// shorter one ends the program with an I/O error and never more.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/common.h"
#include "host/host_state.h"
#include "host/startup.h"
#include "pcenv/pcenv.h"
#include "platform/sim/sim.h"

namespace {

constexpr size_t kConfigSize = 7076;
constexpr size_t kDataDirMax = 79;

void ReadOne(std::string_view file) {
  sim::Reset();
  ShareInstalled = !file.empty() && (file[0] & 1) != 0;
  TelegardDir = fuzz::ScratchDir();
  DataDir = "unchanged";
  fuzz::WriteScratchFile("Config.Tg", file);
  try {
    ReadConfig();
  } catch (const sim::Exited& e) {
    fuzz::CloseScratchFiles();
    fuzz::Check(file.size() < kConfigSize, "a whole record reads without an error");
    fuzz::Check(e.code != 0, "a failed read ends with the error's number");
    return;
  }
  fuzz::Check(file.size() >= kConfigSize, "a short file is an I/O error");
  fuzz::Check(fuzz::CloseScratchFiles() == 0, "Config.Tg is closed after reading");
  size_t n = std::min<size_t>(static_cast<uint8_t>(file[2]), kDataDirMax);
  fuzz::Check(DataDir.size() <= kDataDirMax, "DataDir holds at most 79 characters");
  // A relative path whose user index is found only below the Telegard directory is taken from
  // there.
  const std::string stored(file.substr(3, n));
  fuzz::Check(DataDir.view() == stored || DataDir.str() == TelegardDir.str() + stored,
              "DataDir is the stored path, cut to 79, or that below the Telegard directory");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  ReadOne(file);
  // The same bytes at the head of a whole record.
  if (size < kConfigSize) {
    file.resize(kConfigSize, '\0');
    ReadOne(file);
  }
  return 0;
}
