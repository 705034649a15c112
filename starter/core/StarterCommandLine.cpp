/*
 * Turns the starter's argument list into a TStarterCommandLine in one pass. Each argument that
 * SplitOptionArgument does not accept as an option is taken as a task or group name. Each option
 * is tested against the names in the chain's order, and only the first branch that matches sets
 * its field.
 */
#include "starter/core/StarterCommandLine.h"

#include "common/StringUtils.h"

namespace {

using namespace Qt::StringLiterals;

// The value of /logmode: its number up to the first blank; an empty or
// non-numeric value counts as 1.
bool LogModeValue(QString Value)
{
  // Any number except 0 turns logging on, so an empty value, which counts as 1, does as well.
  return CutIntToken(Value, u' ', 1) != 0;
}

} // namespace

TStarterCommandLine ParseStarterCommandLine(const QStringList& Arguments)
{
  TStarterCommandLine C;
  for (const QString& Argument : Arguments) {
    QString Option;
    if (!SplitOptionArgument(Argument, Option)) {
      // Only the first plain argument becomes LastTask, but every plain argument, that one
      // included, is added to Groups.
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
      EndOptionMode(EndValue, C.LogOffMode, &C.FLockScreen);
    else if (QString SuspendValue = Option; StripOptionName(SuspendValue, u"suspend"_s))
      SuspendOptionMode(SuspendValue, C.SuspendMode);
    else if (QString IniValue = Option; StripOptionName(IniValue, u"ini"_s))
      C.AIniPath = IniValue;
  }
  return C;
}
