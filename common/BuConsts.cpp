/*
 * Defines the shared globals declared in BuConsts.h, together with small helpers. These give the
 * printer defaults, read the values of the "/end:" and "/suspend:" options, and set the date and
 * time pattern globals from a QLocale by scanning the letters of its short formats. Is64BitWindows
 * and IsNative64Bit get their values from function calls during static initialization, before main
 * runs.
 */
#include "common/BuConsts.h"

#include "common/StringUtils.h"
#include "common/WinApiUtils.h"

#include <QCoreApplication>

void TPrinterSettings::Init()
{
  PrtName.clear();
  Margins = {200, 150, 100, 150};
  FontName = QStringLiteral("Courier New");
  FontSize = 10;
  FontStyle = {};
  Orientation = poPortrait;
}

bool EndOptionMode(const QString& Value, TDownMode& Mode, bool* LockScreen)
{
  static const struct
  {
    const char* Word;
    TDownMode Mode;
  } Words[] = {{"shutdown", dmShutdown},
               {"lockdown", dmShutdown},
               {"logoff", dmLogOff},
               {"restart", dmRestart},
               {"poweroff", dmPowerOff}};
  // Words are tried in table order and the first match wins, so the order decides a value that
  // fits more than one word.
  for (const auto& [Word, WordMode] : Words)
    if (MatchesOptionName(Value, QLatin1String(Word))) {
      Mode = WordMode;
      // "lockdown" maps to the same dmShutdown as "shutdown", so only the matched word itself can
      // tell that the screen is to be locked.
      if (LockScreen && qstrcmp(Word, "lockdown") == 0)
        *LockScreen = true;
      return true;
    }
  return false;
}

bool SuspendOptionMode(const QString& Value, TSuspendMode& Mode)
{
  if (MatchesOptionName(Value, QStringLiteral("standby")))
    Mode = smStandby;
  else if (MatchesOptionName(Value, QStringLiteral("hibernate")))
    Mode = smHibernate;
  else
    return false;
  return true;
}

TKeldraSettings KeldraSettings;

QString SettingsFolder;
QString MainSettingsFile;
QString CurrentUser;

QString DateFormatText = QStringLiteral("yyyy-mm-dd");
QString LongTimeFormatText = QStringLiteral("hh:nn:ss");
QString ShortTimeFormatText = QStringLiteral("hh:nn");
QString DatePickerFormat = QStringLiteral("yyyy-MM-dd");
QString TimePickerFormat = QStringLiteral("HH:mm");

bool Win2000Up = true;
bool WinVistaUp = true;
bool Win7Up = true;
bool Win8Up = true;
bool Win10Up = true;

bool Is64BitWindows = IsWindows64Bit();
bool IsNative64Bit = IsNative64BitProcess();

// Set by the start of a program with windows (StartProgram), which alone
// asks the session bus: a run without a window never talks to it.
bool ScreenReaderFlag = false;

namespace {

// The pattern letters of a QLocale format in order, without the text in
// single quotes.
QString PatternLetters(const QString& Format)
{
  QString Letters;
  bool Quoted = false;
  // Quoted text is skipped, so "h:mm 'Uhr'" gives "hmm" and letters inside the quotes are not
  // taken for pattern letters.
  for (QChar Ch : Format) {
    if (Ch == u'\'')
      Quoted = !Quoted;
    else if (!Quoted && Ch.isLetter())
      Letters += Ch;
  }
  return Letters;
}

bool HasTwelveHourClock(const QLocale& Locale)
{
  const QString Letters = PatternLetters(Locale.timeFormat(QLocale::ShortFormat));
  return Letters.contains(u'a') || Letters.contains(u'A');
}

// The first of day ('d' or "dd"; a longer run is the weekday name), month
// ('M') and year ('y') in the short date format.
QChar FirstDatePart(const QLocale& Locale)
{
  const QString Letters = PatternLetters(Locale.dateFormat(QLocale::ShortFormat));
  for (qsizetype I = 0; I < Letters.size();) {
    const QChar Ch = Letters[I];
    qsizetype Run = 1;
    while (I + Run < Letters.size() && Letters[I + Run] == Ch)
      ++Run;
    // Runs are measured on the joined letters. For example, "dddd MM/yyyy" gives "ddddMMyyyy": the
    // run of four d's is a weekday and is skipped, and 'M' is returned.
    if (Ch == u'M' || Ch == u'y' || (Ch == u'd' && Run <= 2))
      return Ch;
    I += Run;
  }
  // A format with none of the three parts falls back to year first.
  return u'y';
}

} // namespace

void SetDateTimeFormatsFromLocale(const QLocale& Locale)
{
  if (HasTwelveHourClock(Locale)) {
    TimePickerFormat = QStringLiteral("hh:mm tt");
    ShortTimeFormatText = QStringLiteral("hh:nn am/pm");
    LongTimeFormatText = QStringLiteral("hh:nn:ss am/pm");
  } else {
    TimePickerFormat = QStringLiteral("HH:mm");
    ShortTimeFormatText = QStringLiteral("hh:nn");
    LongTimeFormatText = QStringLiteral("hh:nn:ss");
  }
  // 'M' means month first, 'd' day first; 'y' and the fallback give the ISO-like order.
  switch (FirstDatePart(Locale).unicode()) {
  case u'M':
    DatePickerFormat = QStringLiteral("MM/dd/yyyy");
    break;
  case u'd':
    DatePickerFormat = QStringLiteral("dd.MM.yyyy");
    break;
  default:
    DatePickerFormat = QStringLiteral("yyyy-MM-dd");
  }
  DateFormatText = DatePickerFormat;
}
