#include "device/ui/DeviceUiBridge.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

TDeviceUiBridge::TDeviceUiBridge(QObject* Context, TDeviceUi& Ui) : FContext(Context), FUi(Ui) {}

void TDeviceUiBridge::CancelQuestions()
{
  FCancelled.store(true, std::memory_order_release);
}

bool TDeviceUiBridge::AskDeviceNotReady(const QString& Name)
{
  QObject* Context = FContext.data();
  if (!Context || QuestionsCancelled())
    return false;
  bool Answer = false;
  const auto Ask = [this, &Name, &Answer] {
    // The window may have started to close while the call waited.
    if (!QuestionsCancelled())
      Answer = FUi.AskDeviceNotReady(Name);
  };
  if (QThread::currentThread() == Context->thread())
    Ask();
  else
    // A context deleted meanwhile drops the call and releases the wait.
    QMetaObject::invokeMethod(Context, Ask, Qt::BlockingQueuedConnection);
  return Answer && !QuestionsCancelled();
}

// Call holds no pointer to the bridge: it may arrive after the work and its
// bridge are gone. Ui belongs to Context, which outlives its queue.
template <class TCall> void TDeviceUiBridge::Post(TCall&& Call)
{
  QObject* Context = FContext.data();
  if (!Context || QuestionsCancelled())
    return;
  if (QThread::currentThread() == Context->thread())
    Call();
  else
    QMetaObject::invokeMethod(Context, std::forward<TCall>(Call), Qt::QueuedConnection);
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
