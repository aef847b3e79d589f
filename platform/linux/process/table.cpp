// The table of services for a real Linux process: each slot is filled from the part that
// serves it (the clock and waits base/clock.cpp, the keys and the screen terminal/, the probe
// answers dos_answers.cpp, the line line/serial.cpp, the call log and the sysop's text sysop/,
// the file slots base/files.cpp, the end of the process process.cpp).
#include "platform/linux/process/table.h"

#include "platform/linux/base/clock.h"
#include "platform/linux/base/environment.h"
#include "platform/linux/base/files.h"
#include "platform/linux/base/signals.h"
#include "platform/linux/line/serial.h"
#include "platform/linux/process/dos_answers.h"
#include "platform/linux/process/process.h"
#include "platform/linux/sysop/sysop.h"
#include "platform/linux/terminal/terminal.h"
#include "platform/linux/userbase/userbase_access.h"

namespace plat::linux_platform {

namespace {

// The disk's services give the caller's line a turn first, as a driver sends in the background
// while the door works: what the door wrote before a long file scan reaches the caller first.
int FileOpenOp(const std::string& path, int* handle, FileKind* kind, uint64_t* size) {
  serial::FileServiceTurn();
  return files::Open(path, handle, kind, size);
}
bool FileReadOp(int handle, uint64_t pos, void* buf, size_t len, size_t* got) {
  serial::FileServiceTurn();
  return files::Read(handle, pos, buf, len, got);
}
UserLookup UserBaseFindOp(const UserBase& base, const std::string& name, userbase::UserInfo* info,
                          UserBaseError* error) {
  serial::FileServiceTurn();
  return userbases::Find(base, name, info, error);
}
}  // namespace

const Ops& LinuxOps() {
  static const Ops kOps = {
      // --- Keyboard ---
      .key_pressed = KeyPressedOp,
      .read_key = ReadKeyOp,
      .break_pending = BreakPendingOp,
      .clear_keyboard = ClearKeyboardOp,
      .hangup_pending = HangupPending,
      // --- Clock ---
      .monotonic_ms = MonotonicMs,
      .local_time = LocalTimeOp,
      .delay_ms = DelayOp,
      .release_time_slice = ReleaseTimeSliceOp,
      // --- Console ---
      .bell = BellOp,
      .screen_changed = ScreenChangedOp,
      .plain_text = PlainTextOp,
      .interactive_screen = ScreenInteractive,
      .screen_shown = ScreenShown,
      .cursor_shape = CursorShapeOp,
      .set_cursor_shape = SetCursorShapeOp,
      // --- Probes ---
      .dos = &LinuxDosAnswers(),
      .desqview_api_level = DesqviewApiOp,
      .time_slice_desqview = TimeSliceOp,
      .time_slice_int2f = TimeSliceOp,
      // --- Process ---
      .get_env = environment::Get,
      .arg_count = ArgCountOp,
      .arg = ArgOp,
      // --- Files ---
      .file_kind = files::Kind,
      .list_directory = files::ListDirectory,
      .file_open = FileOpenOp,
      .file_lock_shared = files::LockShared,
      .file_read = FileReadOp,
      .file_close = files::Close,
      .file_error_reason = files::LastReason,
      // --- User bases ---
      .userbase_locate = userbases::Locate,
      .userbase_open = userbases::Open,
      .userbase_find = UserBaseFindOp,
      .userbase_board_name = userbases::BoardName,
      // --- Serial ---
      .serial_init = serial::Init,
      .serial_deinit = serial::Deinit,
      .serial_transmit = serial::Transmit,
      .serial_receive = serial::Receive,
      .serial_status = serial::Status,
      .serial_flush = serial::Flush,
      .serial_info = serial::Info,
      .serial_received_at = serial::ReceivedAt,
      .serial_give_up_at = serial::GiveUpAt,
      .line_port = LinePortOp,
      .choose_line = serial::ChooseLineOp,
      .line_description = serial::LineDescriptionOp,
      .line_failure = serial::InitFailureReason,
      // --- Sysop ---
      .append_log = AppendLog,
      .sysop_diagnostic = SysopDiagnosticOp,
      .full_path = FullPathOp,
      .exit_process = ExitProcessOp,
  };
  return kOps;
}

}  // namespace plat::linux_platform
