#pragma once

#include "device/core/DeviceUi.h"
#include "dialogs/QuestionBridge.h"

// The window's side of the device work: the work runs on a thread of its
// own and calls this TDeviceUi there; each call is carried to Ui, which
// lives on the thread of Context (the window's), as TQuestionBridge carries
// them. Once the questions are cancelled the question is answered No and the
// notifications are dropped.
class TDeviceUiBridge : public TDeviceUi, public TQuestionBridge
{
public:
  TDeviceUiBridge(QObject* Context, TDeviceUi& Ui);

  bool AskDeviceNotReady(const QString& Name) override;
  void AddProgressLine(const QString& Line) override;
  void ReplaceLastLine(const QString& Line) override;
  void ShowLastDir(const QString& Text) override;

private:
  TDeviceUi& FUi;
};
