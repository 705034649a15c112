#include "common/SystemInfo.h"

#include "base/a11y/AtSpiStatus.h"
#include "common/BuConsts.h"

#include <QString>

bool ScreenReaderActive()
{
  if (qEnvironmentVariable("KELDRA_NONINTERACTIVE") == QStringLiteral("1"))
    return false;
  return AtSpiScreenReaderEnabled();
}

bool ScreenReaderFlag()
{
  // Asked of the session bus once, by the first form that wants it: a run
  // without a window never talks to the bus.
  static const bool Active = ScreenReaderActive();
  return Active;
}
