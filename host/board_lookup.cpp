#include "host/board_lookup.h"

#include <cstdint>

#include "host/host_state.h"
#include "platform/diagnostics.h"
#include "platform/dosfile.h"
#include "platform/platform.h"
#include "platform/runtime.h"

namespace {

// Code locations named in the runtime's report: a base held locked, and any other failure.
constexpr uint32_t kSiteBaseLocked = 0x00031C0A;
constexpr uint32_t kSiteBaseRead = 0x00031C3E;

// The board holds a record only while it writes it: tried again every 50 ms, for as long as
// the tries of a locked Config.Tg take in all (34 of 300 ms).
constexpr uint32_t kRetryMs = 50;
constexpr int64_t kLockedBoundMs = 34 * 300;

}  // namespace

bool FindBoardUser(const std::string& name, userbase::UserInfo* info) {
  const int64_t give_up = plat::MonotonicMs() + kLockedBoundMs;
  for (;;) {
    plat::UserBaseError error;
    switch (plat::Active().userbase_find(BoardBase, name, info, &error)) {
      case plat::UserLookup::kFound:
        return true;
      case plat::UserLookup::kNotFound:
        return false;
      case plat::UserLookup::kError:
        plat::Diagnostic(error.text);
        plat::RuntimeError(error.code != 0 ? error.code : plat::kErrReadFault, kSiteBaseRead);
      case plat::UserLookup::kLocked:
        break;
    }
    if (plat::MonotonicMs() >= give_up) {
      plat::Diagnostic(BoardBase.file + ": locked by the board for " +
                       std::to_string(kLockedBoundMs / 1000) + " seconds");
      plat::RuntimeError(plat::kErrAccessDenied, kSiteBaseLocked);
    }
    plat::Delay(kRetryMs);
  }
}
