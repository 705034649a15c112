// A TDeviceUi that keeps the lines of the work, for a run without a window.

#include "device/core/LogDeviceUi.h"

#include <utility>

TLogDeviceUi::TLogDeviceUi(std::function<void(const QString&)> Echo) : FEcho(std::move(Echo)) {}

TLogDeviceUi::~TLogDeviceUi()
{
  EchoLast();
}

bool TLogDeviceUi::AskDeviceNotReady(const QString&)
{
  return false;
}

void TLogDeviceUi::AddProgressLine(const QString& Line)
{
  EchoLast();
  FLines += Line;
  FLastEchoed = false;
}

void TLogDeviceUi::ReplaceLastLine(const QString& Line)
{
  if (FLines.isEmpty()) {
    AddProgressLine(Line);
    return;
  }
  FLines.back() = Line;
}

void TLogDeviceUi::ShowLastDir(const QString&) {}

void TLogDeviceUi::EchoLast()
{
  // A line is handed on once it can no longer change.
  if (!FLastEchoed && !FLines.isEmpty() && FEcho)
    FEcho(FLines.back());
  FLastEchoed = true;
}
