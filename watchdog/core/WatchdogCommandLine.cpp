/*
 * Turns the arguments into three flags, matching each option against hide, dark and force in that
 * order.
 */
#include "watchdog/core/WatchdogCommandLine.h"

#include "common/StringUtils.h"

TWatchdogCommandLine ParseWatchdogCommandLine(const QStringList& Arguments)
{
  TWatchdogCommandLine Result;
  for (const QString& Argument : Arguments) {
    QString Option;
    // Arguments that split into no option are skipped, and a repeated option just sets its flag
    // again.
    if (!SplitOptionArgument(Argument, Option))
      continue;
    if (MatchesOptionName(Option, QStringLiteral("hide")))
      Result.Hide = true;
    else if (MatchesOptionName(Option, QStringLiteral("dark")))
      Result.Dark = true;
    else if (MatchesOptionName(Option, QStringLiteral("force")))
      Result.Force = true;
  }
  return Result;
}
