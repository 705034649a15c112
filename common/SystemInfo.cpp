#include "common/SystemInfo.h"

#include "base/a11y/AtSpiStatus.h"

#include <QString>

bool ScreenReaderActive()
{
  if (qEnvironmentVariable("KELDRA_NONINTERACTIVE") == QStringLiteral("1"))
    return false;
  return AtSpiScreenReaderEnabled();
}
