// Bringing the door up: the defaults and the environment probe at program start, and the
// opening of the door for a call.
#include "door/startup.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "door/charset.h"
#include "door/door_state.h"
#include "door/events.h"
#include "door/fossil.h"
#include "door/input.h"
#include "door/status.h"
#include "door/text.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "platform/runtime.h"

using namespace doortext;

namespace {

constexpr uint8_t kMonoVideoMode = 7;
constexpr uint8_t kRightShift = 0x01;
constexpr int32_t kMaxSeconds = 60000;
constexpr int32_t kCappedSeconds = 59999;

uint8_t SameKey(uint8_t key) {
  return key;
}
void Nothing() {}

std::string VersionText(const char* name, int major, int minor) {
  return name + LongToStr(major) + "." + TwoDigits(minor);
}

// The Windows probe leaves AL at one of these when no enhanced mode of version 3 or later runs.
bool NoWindows(uint8_t al) {
  return al == 0x00 || al == 0x80 || al == 0x01 || al == 0xFF;
}

void ProbeEnvironment() {
  const plat::Ops& ops = plat::Active();
  const uint16_t dos = ops.dos->dos_version;
  const int major = dos & 0xFF;
  const int minor = dos >> 8;
  DoorStateRecord& d = DoorState;
  if (major >= 10) {
    d.OsName = VersionText("OS/2 v", major / 10, minor);
    d.Multitasker = kTaskerOs2;
    return;
  }
  const plat::DesqviewAnswer dv = ops.dos->desqview;
  if (dv.al != 0xFF) {
    d.OsName = VersionText("DESQview v", dv.bh, dv.bl);
    d.Multitasker = kTaskerDesqview;
    ops.desqview_api_level(0x0200);
    return;
  }
  const uint16_t win = ops.dos->windows_ax;
  const uint8_t al = win & 0xFF;
  if (!NoWindows(al)) {
    d.OsName = VersionText("Windows v", al, win >> 8);
    d.Multitasker = kTaskerWindows;
    return;
  }
  d.OsName = VersionText("DOS v", major, minor);
  d.Multitasker = kTaskerNone;
}

void ShowCredits() {
  plat::ConLineEnd();
  plat::ConWrite("This program uses software from Ironmoat Systems...");
  plat::ConLineEnd();
  plat::ConLineEnd();
  plat::ConWrite("Driver: ");
  plat::ConWrite(kDriverName);
  plat::ConWrite(" v");
  plat::ConWrite(kDriverVersion);
  plat::ConLineEnd();
  plat::ConWrite("Author: ");
  plat::ConWrite(kDriverAuthor);
  plat::ConLineEnd();
  plat::Delay(2500);
  plat::ConLineEnd();
}

constexpr uint32_t kDriverWaitMs = 1000;

std::string g_line_failure;
constexpr int64_t kProbeReadMs = 10;
constexpr size_t kProbeTypeAhead = 4096;  // as much as the line's own input queue holds

void TransmitAll(std::string_view bytes) {
  for (char c : bytes) FossilTransmit(static_cast<uint8_t>(c));
}

// The caller's character set, found within the driver's wait on an ANSI or AVATAR call (the
// terminal answers cursor position requests around a UTF-8 character), otherwise code page 437,
// unless QSCAN_CHARSET names one: a call in plain text or an emulation the door does not know
// is sent no escape sequence. What the caller typed meanwhile stays for the key reader, up to
// kProbeTypeAhead bytes; the rest stays unread on the line.
void FindCharsetInWait(uint8_t emulation) {
  DoorStateRecord& d = DoorState;
  std::string value;
  uint8_t setting = kCharsetAuto;
  if (plat::Active().get_env("QSCAN_CHARSET", &value)) setting = CharsetSetting(value);
  if (setting != kCharsetAuto || (emulation != kGraphicsAnsi && emulation != kGraphicsAvatar)) {
    d.CallerCharset = setting == kCharsetAuto ? uint8_t{kCharsetCp437} : setting;
    plat::Delay(kDriverWaitMs);
    return;
  }
  const int64_t end = plat::MonotonicMs() + kDriverWaitMs;
  TransmitAll(CharsetProbe());
  std::string answer;
  std::vector<int64_t> came;  // when each byte of the answer came off the line
  for (int64_t left = kDriverWaitMs; left > 0; left = end - plat::MonotonicMs()) {
    if (answer.size() >= kProbeTypeAhead || DoorCarrierGone()) break;
    if ((FossilStatus() & plat::kStatusRxReady) != 0) {
      answer.push_back(static_cast<char>(FossilReceive()));
      came.push_back(FossilReceivedAt());
      if (answer.back() == 'R' && ProbeComplete(ProbeRead(answer))) break;
      continue;
    }
    plat::ReleaseTimeSlice(static_cast<int32_t>(left));
    // A local key waiting ends every slice at once: the line is then read at a slower pace.
    if (plat::KeyPressed())
      plat::Delay(static_cast<uint32_t>(std::min<int64_t>(left, kProbeReadMs)));
  }
  const ProbeAnswer found = ProbeRead(answer);
  TransmitAll(ProbeErase(found));
  d.CallerCharset = ProbeCharset(found);
  // The rest of the wait; at least the erase goes out before anything the door writes next.
  plat::Delay(static_cast<uint32_t>(std::max<int64_t>(end - plat::MonotonicMs(), 0)));
  for (size_t i = 0; i < found.rest.size(); ++i)
    LineDecode(&d.LineKeys, d.CallerCharset, static_cast<uint8_t>(found.rest[i]),
               came[found.rest_from[i]]);
}

// A QSCAN_CHARSET that names no character set ends the start, before the line is opened.
void CheckCharsetSetting() {
  constexpr int kExitSettingBad = 1;
  std::string value;
  if (!plat::Active().get_env("QSCAN_CHARSET", &value)) return;
  if (CharsetSetting(value) != kCharsetUnknown) return;
  plat::Diagnostic("QSCAN_CHARSET=" + value + ": unknown character set (auto, cp437 or utf8)");
  plat::Halt(kExitSettingBad);
}

// Initialises the serial driver for a remote call and shows what answered on the status row.
void OpenLine(uint8_t emulation) {
  DoorStateRecord& d = DoorState;
  DrawStatusLine();
  if (d.StatusRow != 0)
    FastWrite(1, d.StatusRow, PadStr(" Initializing Fossil Communications Driver... ", 80),
              d.StatusBarAttr);
  d.LocalBell = false;
  if (FossilInit() == plat::kSerialSignature) {
    uint8_t version = 0;
    std::string ident;
    FossilInfo(&version, &ident);
    d.FossilId = ident;
    d.FossilVersion = version;
    if (d.StatusRow != 0)
      FastWrite(1, d.StatusRow, PadStr(" Driver: " + d.FossilId.str(), 80), d.StatusBarAttr);
    FindCharsetInWait(emulation);
  } else {
    d.DoorError = kDoorNoFossil;
    // A line that cannot be reached ends the start at once; with no reason given, the wait
    // runs and the missing carrier ends the call.
    g_line_failure = plat::Active().line_failure();
    if (g_line_failure.empty()) plat::Delay(kDriverWaitMs);
  }
}

}  // namespace

void DoorDefaults() {
  plat::ConSetTextAttr(7);
  DoorStateSetDefaults();
  ProbeEnvironment();
  DoorState.ShareLoaded = plat::Active().dos->share_al == 0xFF;
  if (plat::Active().dos->shift_state & kRightShift) ShowCredits();
  DoorStateColourDefaults(plat::Active().dos->video_mode == kMonoVideoMode);

  DoorState.LocalKeyFilter = SameKey;
  DoorState.RemoteKeyFilter = SameKey;
  DoorState.OnTimeLow = TimeLowWarning;
  DoorState.OnCarrierLost = CarrierLost;
  DoorState.OnShutdown = Nothing;
  DoorState.OnOpen = Nothing;
}

void DoorInit(int32_t port, int32_t baud, std::string_view caller_name,
              std::string_view caller_handle, int32_t seconds, uint8_t emulation, uint8_t row) {
  // Taken by value: the caller may pass views of the fields rewritten below.
  const std::string name = Str255(caller_name);
  const std::string handle = Str255(caller_handle);
  CheckCharsetSetting();
  DoorStateRecord& d = DoorState;
  if (d.OnOpen) d.OnOpen();
  d.StatusRow = row;
  d.ComPort = port < 1 ? 1 : port;
  d.BaudRate = baud;
  d.Online = true;
  d.DoorReady = true;
  plat::SetDoorOpen(true);

  g_line_failure.clear();
  plat::Active().line_port(d.BaudRate != 0 ? d.ComPort - 1 : -1);
  if (d.BaudRate != 0) OpenLine(emulation);

  d.UserName = name;
  d.UserHandle = handle;
  d.GraphicsMode = emulation;
  d.SecondsLeft = seconds > kMaxSeconds ? kCappedSeconds : seconds;
  d.LastClock = ClockSeconds();
  d.IdleSeconds = 0;
  d.TimeEndTold = -1;  // a line just opened knows no end yet
  DoorTellTimeEnd();
  DrawStatusLine();
}

const std::string& DoorLineFailure() {
  return g_line_failure;
}

const char* CallerCharsetName() {
  return CharsetName(DoorState.CallerCharset);
}

void DoorStart(uint8_t row) {
  const DoorStateRecord& d = DoorState;
  DoorInit(d.ComPort, d.BaudRate, d.UserName, d.UserHandle, d.SecondsLeft, d.GraphicsMode, row);
}
