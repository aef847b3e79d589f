// The door driver's one record: the caller, the line, the clock, the environment, the status
// line, the switches and the hooks. Every door operation reads and writes it directly.
#pragma once

#include <cstdint>

#include "door/charset.h"
#include "util/short_string.h"

// A hook that sees each key taken from one side and gives the key to use (0 drops it).
using KeyFilter = uint8_t (*)(uint8_t key);
// A hook called at a door event (time low, carrier lost, shutdown, open).
using DoorProc = void (*)();

// Status codes left in DoorState.DoorError.
enum DoorErrorCode : uint8_t {
  kDoorOk = 0,
  kDoorNotOpen = 1,
  kDoorNoFossil = 2,
  kDoorDropFile = 9,
  kDoorPlainColour = 10,
};

// Multitasker numbers, held in DoorState.Multitasker.
enum : uint8_t { kTaskerNone = 0, kTaskerDesqview = 1, kTaskerOs2 = 2, kTaskerWindows = 3 };

// The caller's terminal, held in DoorState.GraphicsMode. A DORINFO1.DEF may give any other
// number: the door then sends no colour and the status line shows no emulation.
enum : uint8_t { kGraphicsAscii = 0, kGraphicsAnsi = 1, kGraphicsAvatar = 2 };

// The door driver's names for itself: credits, the default information line.
inline constexpr const char* kDriverName = "Ironmoat Fossil/Door Driver Unit";  // credits
inline constexpr const char* kDriverShortName = "imFossil Driver Unit";         // info line
inline constexpr const char* kDriverVersion = "1.02";
inline constexpr const char* kDriverAuthor = "Maren Holloway";

// Every field of the door driver; the one instance is DoorState.
struct DoorStateRecord {
  // Caller and connection.
  ShortString<35> UserName;
  ShortString<35> UserHandle;
  ShortString<35> BbsName;
  int32_t SecurityLevel = 0;
  uint8_t GraphicsMode = kGraphicsAscii;
  int32_t SecondsLeft = 0;
  int32_t ComPort = 0;
  int32_t BaudRate = 0;
  uint8_t NodeNumber = 0;
  bool ShowNode = false;
  // The caller's character set (kCharsetCp437 or kCharsetUtf8) and the decoding of the keys
  // the caller's terminal sends.
  uint8_t CallerCharset = kCharsetCp437;
  LineDecoder LineKeys;

  // Clock and warnings.
  int32_t LastClock = 0;
  int64_t TimeEndTold = -1;  // the end of the caller's time as the serial driver was told it
  int32_t IdleSeconds = 0;
  bool TimeLowWarned = false;
  bool IdleWarned = false;
  uint8_t LastKey = 0;
  bool LastKeyExtended = false;  // LastKey is the scan code of an extended local key

  // Environment.
  ShortString<15> OsName;
  uint8_t Multitasker = 0;
  bool ShareLoaded = false;
  bool MonoScreen = false;

  // Door status.
  bool DoorReady = false;
  bool Online = false;
  uint8_t DoorError = 0;
  ShortString<80> FossilId;
  uint8_t FossilVersion = 0;

  // Output and colour state.
  bool LocalOutput = false;
  bool RemoteOutput = false;
  bool LocalBell = false;
  uint8_t SentForeground = 0;
  bool BlinkOn = false;
  bool KeepLocalAttr = false;

  // Input settings.
  bool LocalInput = false;
  bool RemoteInput = false;
  bool WaitForKey = false;
  bool CountTime = false;
  bool GiveTimeSlices = false;
  uint16_t IdleLimit = 0;
  uint8_t EchoChar = 0;
  ShortString<80> PresetInput;
  ShortString<255> AllowedChars;

  // Status line, exit and drop file settings.
  uint8_t StatusRow = 0;
  uint8_t StatusRowDrawn = 0;
  uint8_t StatusExtraRows = 0;
  bool ShowInfoLine = false;
  ShortString<25> ProgName;
  ShortString<8> ProgVersion;
  ShortString<20> ProgAuthor;
  ShortString<21> StatusExtra;
  ShortString<80> StatusText;
  uint8_t ExitCode = 0;
  bool NodeDropFile = false;

  // Status colours.
  uint8_t StatusBarAttr = 0;
  uint8_t StatusLabelAttr = 0;
  uint8_t TimeLeftAttr = 0;
  uint8_t TimeOutAttr = 0;
  uint8_t IdleAttr = 0;
  uint8_t IdleWarnAttr = 0;
  uint8_t NodeAttr = 0;
  uint8_t NameAttr = 0;
  uint8_t HandleAttr = 0;
  uint8_t BaudAttr = 0;
  uint8_t TaskerAttr = 0;
  uint8_t EmulationAttr = 0;
  uint8_t InfoLineAttr = 0;

  // Hooks.
  KeyFilter LocalKeyFilter = nullptr;
  KeyFilter RemoteKeyFilter = nullptr;
  DoorProc OnTimeLow = nullptr;
  DoorProc OnCarrierLost = nullptr;
  DoorProc OnShutdown = nullptr;
  DoorProc OnOpen = nullptr;
};

// The one record of the run. Zero at program start; DoorDefaults gives it its defaults.
extern DoorStateRecord DoorState;

// Gives every field its default (the field defaults without the environment probe, the
// status colours or the hooks, which DoorDefaults adds). Tests start from here.
void DoorStateSetDefaults();

// Status colours for a colour and a monochrome screen.
void DoorStateColourDefaults(bool mono);
