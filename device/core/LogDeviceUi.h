#pragma once

#include "device/core/DeviceUi.h"

#include <QString>
#include <QStringList>

#include <functional>

// A TDeviceUi that keeps the lines of the work (for the log) and hands each
// finished line to Echo (standard output), never asking: every question is
// answered No.
class TLogDeviceUi : public TDeviceUi
{
public:
  explicit TLogDeviceUi(std::function<void(const QString&)> Echo = {});
  ~TLogDeviceUi() override;

  bool AskDeviceNotReady(const QString& Name) override;
  void AddProgressLine(const QString& Line) override;
  void ReplaceLastLine(const QString& Line) override;
  void ShowLastDir(const QString& Text) override;

  const QStringList& Lines() const { return FLines; }

private:
  void EchoLast();

  std::function<void(const QString&)> FEcho;
  QStringList FLines;
  bool FLastEchoed = true;
};
