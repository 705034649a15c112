#include "common/SystemInfo.h"

#include "platform/a11y/AtSpiStatus.h"

#include <QString>

bool ScreenReaderActive()
{
  if (qEnvironmentVariable("KELDRA_NONINTERACTIVE") == QStringLiteral("1"))
    return false;
  return AtSpiScreenReaderEnabled();
}
