/*
 * Turns the arguments into a TDeviceCommandLine: recognised options set their flags, and any other
 * non-blank argument names the task file.
 */
#include "device/core/DeviceCommandLine.h"

#include "common/StringUtils.h"
#include "device/core/DeviceTask.h"

TDeviceCommandLine ParseDeviceCommandLine(const QStringList& Arguments, const QString& JobFolder)
{
  TDeviceCommandLine Result;
  for (const QString& Argument : Arguments) {
    QString Option;
    if (SplitOptionArgument(Argument, Option)) {
      // A value after ":" belongs to another program's option.
      if (Option.contains(u':'))
        continue;
      // The names are tried in this order, so a shortened option that fits more than one name
      // takes the first.
      if (MatchesOptionName(Option, QStringLiteral("dark")))
        Result.DarkMode = true;
      else if (MatchesOptionName(Option, QStringLiteral("close")))
        Result.Close = true;
      else if (MatchesOptionName(Option, QStringLiteral("force")))
        Result.Force = true;
    } else if (!Argument.trimmed().isEmpty()) {
      // Each task name replaces the one before, so the last one counts.
      Result.TaskName = TaskFileName(Argument, JobFolder);
    }
  }
  return Result;
}
