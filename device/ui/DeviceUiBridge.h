#pragma once

#include "device/core/DeviceUi.h"

#include <QPointer>

#include <atomic>

class QObject;

// The window's side of the device work: the work runs on a thread of its
// own and calls this TDeviceUi there; each call is carried to Ui, which
// lives on the thread of Context (the window's). The question blocks the work
// until the window has answered; notifications are queued and return at
// once, in the order made. Called on Context's own thread, every call goes to
// Ui directly.
class TDeviceUiBridge : public TDeviceUi
{
public:
  TDeviceUiBridge(QObject* Context, TDeviceUi& Ui);

  // From now on the question is answered No without reaching Ui and the
  // notifications are dropped, so that the work can end while the window
  // closes. Thread-safe; for good.
  void CancelQuestions();
  bool QuestionsCancelled() const { return FCancelled.load(std::memory_order_acquire); }

  bool AskDeviceNotReady(const QString& Name) override;
  void AddProgressLine(const QString& Line) override;
  void ReplaceLastLine(const QString& Line) override;
  void ShowLastDir(const QString& Text) override;

private:
  template <class TCall> void Post(TCall&& Call);

  QPointer<QObject> FContext;
  TDeviceUi& FUi;
  std::atomic<bool> FCancelled = false;
};
