#include "base/power/TPowerBackend.h"

#include <QtGlobal>

std::unique_ptr<TPowerBackend> CreatePowerBackend()
{
  const QString Choice = qEnvironmentVariable("KELDRA_POWER_BACKEND");
  if (Choice.isEmpty())
    return CreateLogindPowerBackend();
  const QLatin1StringView RecordPrefix("record:");
  // Anything but "record:FILE" records nowhere and so refuses every request.
  return CreateRecordPowerBackend(Choice.startsWith(RecordPrefix) ? Choice.mid(RecordPrefix.size())
                                                                  : QString());
}
