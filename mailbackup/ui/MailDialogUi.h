#pragma once

#include "dialogs/QuestionBridge.h"
#include "mailbackup/core/MailRunner.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;
class TStatusWindow;

// The core's questions answered by the suite's dialogs. While the main
// window is visible its messages open at the message point (20 pixels right
// of and 5 above the bottom-left corner of its top panel); otherwise, in an
// unattended run, centred with the program's name on the first line. The
// dialogs answer unattended runs themselves, with their cancel or default
// button. The status window of a long step shows only beside the window,
// with a Stop button where the step can be stopped, and a bar of its
// progress in place of the running one where the step tells it.
// The questions are answered on the window's thread (TQuestionBridge).
class TMailDialogUi : public TMailUi, public TQuestionBridge
{
public:
  // Window and TopPanel: the main window and its top panel; none for an
  // unattended run.
  explicit TMailDialogUi(QWidget* Window = nullptr, QWidget* TopPanel = nullptr);
  ~TMailDialogUi() override;

  // Told when a long step begins (true) and ends (false).
  std::function<void(bool Busy)> OnBusy;

  // Where messages of the window open; CenterPos when it is not visible.
  QPoint MessagePoint() const;
  bool WindowVisible() const;

  void ShowError(const QString& Text) override;
  void ShowInfo(const QString& Text) override;
  bool Confirm(const QString& Text) override;
  int Choose(const QString& Title, const QString& Text, const QStringList& Buttons, const QString& Option,
             int PreSelection) override;
  bool ChooseFolder(const QString& Title, const QString& HomeDir, QString& Folder) override;
  bool ChooseNewFolder(const QString& Title, const QString& HomeDir, QString& Folder) override;
  void ForgetFolder(const QString& Folder) override;
  bool AskForMedium(const QString& Text) override;
  void BusyStarted(const QString& Title, const QString& Text, const std::function<void()>& Stop) override;
  void BusyProgress(std::int64_t Done, std::int64_t Total, const QString& Text) override;
  void BusyEnded() override;

private:
  // A message box: ErrorDialogAt or InfoDialogAt.
  using TMessageDialog = int (*)(const QPoint& APos, const QString& AHint, TDefaultMonitor AMonitor);
  // Text in a message box of DialogAt: beside the window while it is
  // visible, else centred with the program's name first.
  void ShowMessage(TMessageDialog DialogAt, const QString& Text);

  QPointer<QWidget> FWindow;
  QPointer<QWidget> FTopPanel;
  QPointer<TStatusWindow> FStatus;
  int FBusy = 0;
  // The stop the status window offers while a step that can be stopped
  // runs; its button is looked at by FStopWatch.
  std::function<void()> FStop;
  QPointer<QTimer> FStopWatch;
};
