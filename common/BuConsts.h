#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

// Types and globals shared by the programs of the suite and the main backup
// program: the main program's settings record, its shutdown and suspend modes,
// the date and time patterns of the user's locale, and the system flags set
// once at program start.

// A date and time: days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

// A set of the values of an enumeration with ordinals 0 to 7: bit N stands
// for the value of ordinal N, so the set is one byte.
template <typename TEnum> struct TByteSet
{
  std::uint8_t Bits = 0;

  bool Contains(TEnum Value) const { return (Bits >> unsigned(Value)) & 1u; }
  void Include(TEnum Value) { Bits |= std::uint8_t(1u << unsigned(Value)); }
  void Exclude(TEnum Value) { Bits &= std::uint8_t(~(1u << unsigned(Value))); }
  bool operator==(const TByteSet&) const = default;
};

// What the computer does after a run.
enum TDownMode : std::uint8_t
{
  dmNone,
  dmPowerOff,
  dmShutdown,
  dmLogOff,
  dmRestart,
  dmIdleOff,
  dmHybrid
};

enum TSuspendMode : std::uint8_t
{
  smNone,
  smStandby,
  smHibernate
};

// The mode the value of "/end:" asks for: shutdown, lockdown (a shutdown
// after the screen is locked: *LockScreen set, when given), logoff, restart
// or poweroff, or a leading part of one, the first that matches (an empty
// value: shutdown). False, nothing changed, for any other value.
bool EndOptionMode(const QString& Value, TDownMode& Mode, bool* LockScreen = nullptr);
// The mode the value of "/suspend:" asks for: standby or hibernate, or a
// leading part; false, nothing changed, for any other value.
bool SuspendOptionMode(const QString& Value, TSuspendMode& Mode);

// Where the main program keeps its settings.
enum TIniLoc : std::uint8_t
{
  ilNormal,
  ilRegistry,
  ilCommand
};

enum TWindowAction : std::uint8_t
{
  waDefPos,
  waChangeSize,
  waToolTips
};
using TWindowActions = TByteSet<TWindowAction>;

enum TFontStyle : std::uint8_t
{
  fsBold,
  fsItalic,
  fsUnderline,
  fsStrikeOut
};
using TFontStyles = TByteSet<TFontStyle>;

enum TPrinterOrientation : std::uint8_t
{
  poPortrait,
  poLandscape
};

// Page margins in 0.1 mm.
struct TPrinterMargins
{
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
};

// Paper layout and font of the text viewer's printing.
struct TPrinterSettings
{
  QString PrtName; // empty: no printer known
  TPrinterMargins Margins;
  std::int32_t Feed = 0;
  QString FontName;
  std::int32_t FontSize = 0;
  TFontStyles FontStyle;
  TPrinterOrientation Orientation = poPortrait;

  // The defaults: no printer, margins 20 mm left, 15 mm top and bottom, 10 mm
  // right, Courier New 10 pt, no style, portrait. Feed is left alone.
  void Init();
};

struct TKeldraCopySettings
{
  QString NoCompress;
  std::int32_t CompMode = 0;
  std::int32_t BufferSize = 0;
  std::int32_t FTPBufferSize = 0;
};

struct TKeldraSecCopySettings
{
  QString BakPrefix;
  QString SyncPrefix;
  QString BakSuffix;
  QString SyncSuffix;
};

struct TKeldraViewSettings
{
  TWindowActions WindowActions;
  bool SizeProgress = false;
  bool InstantShowTask = false;
  bool StatusOnTop = false;
  bool PlaySound = false;
  bool ShowNotifications = false;
  bool ShowToolTips = false;
  bool DarkMode = false;
  std::int32_t AutoWaitTime = 0;
  std::int32_t ComBgCol = 0;
  std::int32_t ComFgCol = 0;
  QString CustomCols;
};

struct TProxyParams
{
  bool UseProxy = false;
  QString Server;
  QString Username;
  QString Password;
  std::int32_t Port = 0;
};

struct TKeldraStartSettings
{
  bool NoSplashScreen = false;
  bool FailNotification = false;
  bool ScanOnStart = false;
  bool UpdateChg = false;
  bool CheckUpdates = false;
  TProxyParams ProxySettings;
  std::int32_t StartupDelay = 0;
};

struct TKeldraShutdownSettings
{
  TDownMode DownMode = dmNone;
  bool LockComputer = false;
  std::int32_t ShutdownDelay = 0;
};

struct TDateSelection
{
  std::int32_t Mode = 0;
  std::int32_t Count = 0;
  std::int32_t Auto = 0;
  TDateTime Date = 0;
};

struct TKeldraLogSettings
{
  std::int32_t LogMode = 0;
  std::int32_t LogSize = 0;
  bool DecimalSizes = false;
  QString MailLogPrefix;
  TDateSelection LogDelSettings;
};

struct TKeldraOtherSettings
{
  QString DefaultTask;
  QString DefDriveId;
  std::int32_t MinPwdLength = 0;
  std::int32_t MaxWaitTime = 0;
  bool ContextMenu = false;
  bool UseWizard = false;
  bool VssLog = false;
  bool SMTPLog = false;
};

struct TKeldraDirectories
{
  QString TaskDir;
  QString LogDir;
  QString TempDir;
  TIniLoc IniLoc = ilNormal;
  bool UseTaskDir = false;
  bool UseLogDir = false;
  bool UseTempDir = false;
};

// The main program's settings; each program fills the parts it needs from the
// main program's files.
struct TKeldraSettings
{
  TKeldraCopySettings CopySettings;
  TKeldraSecCopySettings SecCopySettings;
  TKeldraViewSettings ViewSettings;
  TKeldraStartSettings StartSettings;
  TKeldraShutdownSettings ShutdownSettings;
  TPrinterSettings PrinterSettings;
  TKeldraLogSettings LogSettings;
  TKeldraOtherSettings OtherSettings;
  TKeldraDirectories Directories;
};

// Empty at start.
extern TKeldraSettings KeldraSettings;

// Set by the main form at start: the suite's settings folder, the main
// program's settings file Keldra.ini in it, and the session's user name.
extern QString SettingsFolder;
extern QString MainSettingsFile;
extern QString CurrentUser;

// Date and time patterns of the user's locale. DateFormatText, LongTimeFormatText
// and ShortTimeFormatText are date-formatting patterns where "nn" is minutes and
// "am/pm" the 12-hour marker; DatePickerFormat and TimePickerFormat are the
// formats of the date and time edits of the scheduling dialogs. Until
// SetDateTimeFormatsFromLocale runs: "yyyy-mm-dd", "hh:nn:ss", "hh:nn",
// "yyyy-MM-dd", "HH:mm".
extern QString DateFormatText;
extern QString LongTimeFormatText;
extern QString ShortTimeFormatText;
extern QString DatePickerFormat;
extern QString TimePickerFormat;

// The system version flags: this system is at least as capable as the newest of those versions.
extern bool Win2000Up;
extern bool WinVistaUp;
extern bool Win7Up;
extern bool Win8Up;
extern bool Win10Up;

// True when the system is 64-bit (IsWindows64Bit: the machine the kernel
// runs on), whatever the program is built for. Set at program start.
extern bool Is64BitWindows;
// True when the program runs natively on a 64-bit system: built for 64 bits
// and the system is (IsNative64BitProcess). Set at program start.
extern bool IsNative64Bit;

// True when a screen reader is active; the forms then make their read-only
// fields tab stops. Set by the start of a run that shows a window
// (PrepareProgram); false otherwise.
extern bool ScreenReaderFlag;

// Sets the patterns above from Locale:
// - a 12-hour clock (the short time format shows an AM/PM marker) gives
//   TimePickerFormat "hh:mm tt", ShortTimeFormatText "hh:nn am/pm",
//   LongTimeFormatText "hh:nn:ss am/pm"; a 24-hour clock "HH:mm", "hh:nn",
//   "hh:nn:ss";
// - the order of the short date format gives DatePickerFormat "MM/dd/yyyy"
//   (month first), "dd.MM.yyyy" (day first) or "yyyy-MM-dd" (otherwise);
// - DateFormatText := DatePickerFormat.
void SetDateTimeFormatsFromLocale(const QLocale& Locale = QLocale());
