#include "starter/core/StarterCommandLine.h"

#include "common/StringUtils.h"

namespace {

using namespace Qt::StringLiterals;

// The value of /logmode: its number up to the first blank; an empty or
// non-numeric value counts as 1.
bool LogModeValue(QString Value)
{
  return CutIntToken(Value, u' ', 1) != 0;
}

void ApplyEndValue(const QString& Value, TStarterCommandLine& C)
{
  if (MatchesOptionName(Value, u"shutdown"_s)) {
    C.LogOffMode = dmShutdown;
  } else if (MatchesOptionName(Value, u"lockdown"_s)) {
    C.LogOffMode = dmShutdown;
    C.FLockScreen = true;
  } else if (MatchesOptionName(Value, u"logoff"_s)) {
    C.LogOffMode = dmLogOff;
  } else if (MatchesOptionName(Value, u"restart"_s)) {
    C.LogOffMode = dmRestart;
  } else if (MatchesOptionName(Value, u"poweroff"_s)) {
    C.LogOffMode = dmPowerOff;
  }
}

void ApplySuspendValue(const QString& Value, TStarterCommandLine& C)
{
  if (MatchesOptionName(Value, u"standby"_s))
    C.SuspendMode = smStandby;
  else if (MatchesOptionName(Value, u"hibernate"_s))
    C.SuspendMode = smHibernate;
}

} // namespace

TStarterCommandLine ParseStarterCommandLine(const QStringList& Arguments)
{
  TStarterCommandLine C;
  for (const QString& Argument : Arguments) {
    QString Option;
    if (!SplitOptionArgument(Argument, Option)) {
      if (C.LastTask.isEmpty())
        C.LastTask = Argument;
      C.Groups << Argument;
      continue;
    }
    if (MatchesOptionName(Option, u"force"_s))
      C.Force = true;
    else if (MatchesOptionName(Option, u"term"_s))
      C.TermProgs = true;
    else if (QString Value = Option; StripOptionName(Value, u"logmode"_s))
      C.WriteLog = LogModeValue(Value);
    else if (MatchesOptionName(Option, u"prompt"_s))
      C.ActPrompt = true;
    else if (MatchesOptionName(Option, u"lockscreen"_s))
      C.FLockScreen = true;
    else if (MatchesOptionName(Option, u"dark"_s))
      C.UseDarkMode = true;
    else if (QString EndValue = Option; StripOptionName(EndValue, u"end"_s))
      ApplyEndValue(EndValue, C);
    else if (QString SuspendValue = Option; StripOptionName(SuspendValue, u"suspend"_s))
      ApplySuspendValue(SuspendValue, C);
    else if (QString IniValue = Option; StripOptionName(IniValue, u"ini"_s))
      C.AIniPath = IniValue;
  }
  return C;
}
