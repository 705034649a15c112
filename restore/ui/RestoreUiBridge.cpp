#include "restore/ui/RestoreUiBridge.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

TRestoreUiBridge::TRestoreUiBridge(QObject* Context, TRestoreUi& Ui) : FContext(Context), FUi(Ui) {}

void TRestoreUiBridge::CancelQuestions()
{
  FCancelled.store(true, std::memory_order_release);
}

template <class TCall> bool TRestoreUiBridge::Ask(TCall&& Call)
{
  QObject* Context = FContext.data();
  if (!Context || QuestionsCancelled())
    return false;
  bool Ran = false;
  const auto Run = [this, &Call, &Ran] {
    // The window may have started to close while this call waited in its
    // queue.
    if (QuestionsCancelled())
      return;
    Call();
    Ran = true;
  };
  if (QThread::currentThread() == Context->thread())
    Run();
  else
    // A context deleted meanwhile drops the call and releases the wait.
    QMetaObject::invokeMethod(Context, Run, Qt::BlockingQueuedConnection);
  return Ran;
}

// Call holds no pointer to the bridge: it may arrive after the run and its
// bridge are gone. Ui belongs to Context, which outlives its queue.
template <class TCall> void TRestoreUiBridge::Post(TCall&& Call)
{
  QObject* Context = FContext.data();
  if (!Context || QuestionsCancelled())
    return;
  if (QThread::currentThread() == Context->thread())
    Call();
  else
    QMetaObject::invokeMethod(Context, std::forward<TCall>(Call), Qt::QueuedConnection);
}

TPasswordAnswer TRestoreUiBridge::AskPassword(const QString& Prompt, bool ShowSkip, QString& Password)
{
  TPasswordAnswer Answer = paCancel;
  if (!Ask([&] { Answer = FUi.AskPassword(Prompt, ShowSkip, Password); }))
    return paCancel;
  return Answer;
}

bool TRestoreUiBridge::Confirm(const QString& Text)
{
  bool Answer = false;
  return Ask([&] { Answer = FUi.Confirm(Text); }) && Answer;
}

void TRestoreUiBridge::ShowError(const QString& Text)
{
  Ask([&] { FUi.ShowError(Text); });
}

void TRestoreUiBridge::ShowPreview(const TRestorePreview& Preview)
{
  Ask([&] { FUi.ShowPreview(Preview); });
}

void TRestoreUiBridge::ShowSummary(const TRestoreSummary& Summary)
{
  Ask([&] { FUi.ShowSummary(Summary); });
}

void TRestoreUiBridge::CurrentFile(const QString& Text)
{
  Post([Ui = &FUi, Text] { Ui->CurrentFile(Text); });
}

void TRestoreUiBridge::RestoredCount(const QString& Text)
{
  Post([Ui = &FUi, Text] { Ui->RestoredCount(Text); });
}

void TRestoreUiBridge::Status(const QString& Line, const QString& Detail)
{
  Post([Ui = &FUi, Line, Detail] { Ui->Status(Line, Detail); });
}

void TRestoreUiBridge::LogLine(const QString& Line)
{
  Post([Ui = &FUi, Line] { Ui->LogLine(Line); });
}
