/*
 * Forwards each TDeviceUi call from the work thread to the window's Ui: the question waits for its
 * answer through Ask, while progress notifications are posted without waiting.
 */
#include "device/ui/DeviceUiBridge.h"

TDeviceUiBridge::TDeviceUiBridge(QObject* Context, TDeviceUi& Ui) : TQuestionBridge(Context), FUi(Ui) {}

bool TDeviceUiBridge::AskDeviceNotReady(const QString& Name)
{
  bool Answer = false;
  // Yes only if the call ran, Ui answered yes, and the questions were not cancelled meanwhile.
  return Ask([&] { Answer = FUi.AskDeviceNotReady(Name); }) && Answer && !QuestionsCancelled();
}

void TDeviceUiBridge::AddProgressLine(const QString& Line)
{
  Post([Ui = &FUi, Line] { Ui->AddProgressLine(Line); });
}

void TDeviceUiBridge::ReplaceLastLine(const QString& Line)
{
  Post([Ui = &FUi, Line] { Ui->ReplaceLastLine(Line); });
}

void TDeviceUiBridge::ShowLastDir(const QString& Text)
{
  Post([Ui = &FUi, Text] { Ui->ShowLastDir(Text); });
}
