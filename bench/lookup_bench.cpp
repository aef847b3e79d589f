// The user lookup on a large board against the floor of what reading its index costs.
//
//   lookup_bench [benchmark flags] BOARD_DIR
//
// BOARD_DIR holds Config.Tg and DATA/Users.Idx, DATA/Users.Dat (tools/make_board.py
// --synthetic). Four benchmarks run side by side:
//   FindUser/last         FindUser for the name of the index's last entry: the whole index
//                         is scanned, then one record is read from Users.Dat
//   FindUser/missing      a name that no entry holds: the whole index is scanned
//   SequentialRead        open, read() of the whole Users.Idx in blocks of the lookup's
//                         size, close
//   SequentialRead/64KiB  the same in blocks of 64 KiB
// Each reports read_calls: the read system calls of one run (syscr of /proc/self/io).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_board.h"

namespace {

// The lookup reads Users.Idx 1680 entries at a time (host/lookup.cpp); the plain read uses
// blocks of the same size.
constexpr size_t kBlockBytes = 1680 * kIndexEntrySize;

constexpr const char* kMissingName = "nobody of that name";

uint64_t g_index_bytes = 0;
std::string g_last_name;

bool LookUp(const std::string& name) {
  UserRecord record;
  return FindUser(ShortString<36>(name), &record);
}

uint64_t ReadWholeIndex(std::vector<char>& block) {
  int fd = open(bench::kIndexPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint64_t total = 0;
  for (;;) {
    ssize_t n = read(fd, block.data(), block.size());
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
  }
  close(fd);
  return total;
}

void CountReadCalls(benchmark::State& state, int64_t before) {
  int64_t after = bench::ReadCalls();
  state.counters["read_calls"] = static_cast<double>(after - before - bench::ReadCallsOverhead());
  state.counters["entries"] = static_cast<double>(g_index_bytes / kIndexEntrySize);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_index_bytes));
}

void BM_FindUser(benchmark::State& state, const std::string* name, bool expect_found) {
  bool found = false;
  try {
    for (auto _ : state) {
      found = LookUp(*name);
      benchmark::DoNotOptimize(found);
    }
    if (found != expect_found) {
      state.SkipWithError(expect_found ? "the last entry was not found" : "found a stranger");
      return;
    }
    int64_t before = bench::ReadCalls();
    LookUp(*name);
    CountReadCalls(state, before);
  } catch (const sim::Exited&) {
    state.SkipWithError(("the lookup ended the process: " + sim::ExitReport()).c_str());
  }
}

void BM_SequentialRead(benchmark::State& state, size_t block_bytes) {
  std::vector<char> block(block_bytes);
  uint64_t got = 0;
  for (auto _ : state) {
    got = ReadWholeIndex(block);
    benchmark::DoNotOptimize(got);
  }
  if (got != g_index_bytes) {
    state.SkipWithError("Users.Idx could not be read whole");
    return;
  }
  int64_t before = bench::ReadCalls();
  ReadWholeIndex(block);
  CountReadCalls(state, before);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: lookup_bench [benchmark flags] BOARD_DIR\n");
    return 2;
  }
  bench::OpenBoard(argv[1]);
  if (!bench::LastEntry(&g_index_bytes, &g_last_name)) {
    std::fprintf(stderr, "lookup_bench: no index entries in %s/%s\n", argv[1], bench::kIndexPath);
    return 2;
  }
  static const std::string missing = kMissingName;
  benchmark::RegisterBenchmark("FindUser/last", BM_FindUser, &g_last_name, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FindUser/missing", BM_FindUser, &missing, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SequentialRead", BM_SequentialRead, kBlockBytes)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SequentialRead/64KiB", BM_SequentialRead, size_t{65536})
      ->Unit(benchmark::kMillisecond);
  benchmark::AddCustomContext("last_name", g_last_name);
  benchmark::AddCustomContext("index_bytes", std::to_string(g_index_bytes));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
