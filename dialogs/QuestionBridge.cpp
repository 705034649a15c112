#include "dialogs/QuestionBridge.h"

#include "common/StopSignals.h"
#include "dialogs/ShowMessageDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

TQuestionBridge::TQuestionBridge(QObject* Context) : FContext(Context), FCarried(Context != nullptr) {}

TQuestionBridge::~TQuestionBridge() = default;

void TQuestionBridge::CancelQuestions()
{
  FCancelled.store(true, std::memory_order_release);
}

TRunClosing::TRunClosing(QWidget* Window) : FWindow(Window) {}

bool TRunClosing::CloseDuringRun(QCloseEvent* Event, const TQuestion& Question)
{
  Event->ignore();
  if (FRequested || FAsking || !FWindow)
    return FRequested;
  bool Yes = true;
  // The end of the session asks nothing: the run stops, or is waited for.
  if (!Question.Text.isEmpty() && SessionEndSignal() == 0) {
    FAsking = true;
    FEndedWhileAsking = false;
    Yes = ConfirmDialogAt(Question.At, Question.Text, Question.Stop ? mbNo : mbYes, dmActiveForm);
    FAsking = false;
    if (FEndedWhileAsking) {
      // The run ended while the question was open: nothing left to stop or
      // wait for.
      if (Yes)
        QMetaObject::invokeMethod(
            FWindow.data(),
            [Window = FWindow] {
              if (Window)
                Window->close();
            },
            Qt::QueuedConnection);
      return false;
    }
  }
  if (!Yes)
    return false;
  FRequested = true;
  if (!Question.Stop)
    return true;
  if (TQuestionBridge* Bridge = Question.Bridge) {
    Bridge->CancelQuestions();
    // A question of the run that is open now is answered as Cancel.
    if (Bridge->Asking())
      if (QWidget* Open = QApplication::activeModalWidget())
        Open->close();
  }
  Question.Stop();
  return true;
}

void TRunClosing::WithdrawQuestion()
{
  // The question is the modal box on top: nothing else opens over it.
  if (FAsking)
    if (QWidget* Question = QApplication::activeModalWidget())
      Question->close();
}

bool TRunClosing::RunEnded()
{
  if (FAsking) {
    FEndedWhileAsking = true;
    return false;
  }
  if (!FRequested)
    return false;
  FRequested = false;
  return true;
}
