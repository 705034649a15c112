/*
 * Answers the core's questions with the suite's dialogs, each inside Ask so that it runs on the
 * window's thread. Messages and confirmations go through Hint, which keeps a '|' in the text out
 * of the title, and open beside the window or centred. Choose lets an unattended run answer before
 * any dialog is built. Long steps nest by a counter: BusyStarted creates the status window once
 * and a 100 ms timer that watches its Stop mark, BusyProgress turns the bar into tenths of a per
 * cent, and BusyEnded clears the stop and tells OnBusy when the outermost step ends.
 */
#include "mailbackup/ui/MailDialogUi.h"

#include "common/InitProg.h"
#include "dialogs/Prgrss.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"
#include "mailbackup/core/MailTexts.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

using namespace Qt::StringLiterals;

// A message box takes "title|message": a message is always given with an
// empty title, so that a '|' in it (a file filter) stays in the text.
QString Hint(const QString& Text)
{
  return u'|' + Text;
}

} // namespace

TMailDialogUi::TMailDialogUi(QWidget* Window, QWidget* TopPanel)
    : TQuestionBridge(Window), FWindow(Window), FTopPanel(TopPanel)
{
}

TMailDialogUi::~TMailDialogUi()
{
  // FStatus is a QPointer, so a status window its parent already destroyed gives null here; the
  // stop timer is its child and goes with it.
  delete FStatus.data();
}

bool TMailDialogUi::WindowVisible() const
{
  return FWindow && FWindow->isVisible();
}

QPoint TMailDialogUi::MessagePoint() const
{
  if (!WindowVisible() || !FTopPanel)
    return CenterPos;
  return BottomLeftPosXY(FTopPanel, 20, -5);
}

void TMailDialogUi::ShowMessage(TMessageDialog DialogAt, const QString& Text)
{
  Ask([&] {
    // Without a visible window the box opens on the primary monitor, with the program's name on
    // the line above the text.
    if (WindowVisible())
      DialogAt(MessagePoint(), Hint(Text), dmActiveForm);
    else
      DialogAt(ScreenCenterPos, Hint(ProgramVersionInfo.InternalName + u"\r\n"_s + Text), dmPrimary);
  });
}

void TMailDialogUi::ShowError(const QString& Text)
{
  ShowMessage(ErrorDialogAt, Text);
}

void TMailDialogUi::ShowInfo(const QString& Text)
{
  ShowMessage(InfoDialogAt, Text);
}

bool TMailDialogUi::Confirm(const QString& Text)
{
  bool Yes = false;
  // When Ask answers nothing, the result is false whatever Yes holds.
  return Ask([&] {
           Yes = ConfirmDialogAt(WindowVisible() ? MessagePoint() : ScreenCenterPos, Hint(Text), mbYes,
                                 dmActiveForm);
         }) &&
         Yes;
}

int TMailDialogUi::Choose(const QString& Title, const QString& Text, const QStringList& Buttons,
                          const QString& Option, int PreSelection)
{
  const int Captions = int(Buttons.size());
  // Without an option text nothing can be ticked, whatever PreSelection encodes.
  const bool Ticked = !Option.isEmpty() && DecodePreSelection(PreSelection, Captions).OptionTicked;
  int Result = -1;
  Ask([&] {
    // The unattended text lists the buttons after the text, for example "Proceed? [Yes | No]";
    // when that answers, no dialog is built.
    if (AnswerWithoutDialog(UnattendedText(Title, Text + u" ["_s + Buttons.join(u" | "_s) + u']'),
                            SelectDialogResult(SelectButtonValue(Captions, Captions), Ticked), Result))
      return;
    // A QPointer, so the delete after Execute does nothing if the dialog is already gone.
    const QPointer<TSelectDialog> Dialog = new TSelectDialog(DialogParent());
    Result = Dialog->Execute(WindowVisible() ? MessagePoint() : ScreenCenterPos, Title, Text, mtConfirmation,
                             {}, Buttons, Option, 0, PreSelection, QString());
    delete Dialog.data();
  });
  // Stays -1 when Ask runs nothing.
  return Result;
}

bool TMailDialogUi::ChooseFolder(const QString& Title, const QString& HomeDir, QString& Folder)
{
  bool Chosen = false;
  return Ask([&] { Chosen = ChooseFolderEx(Title, true, true, false, HomeDir, Folder); }) && Chosen;
}

bool TMailDialogUi::ChooseNewFolder(const QString& Title, const QString& HomeDir, QString& Folder)
{
  bool Chosen = false;
  return Ask([&] { Chosen = ::ChooseNewFolder(Title, true, true, HomeDir, Folder); }) && Chosen;
}

void TMailDialogUi::ForgetFolder(const QString& Folder)
{
  ForgetChosenFolder(Folder);
}

bool TMailDialogUi::AskForMedium(const QString& Text)
{
  bool Retry = false;
  return Ask([&] { Retry = RetryDialog(Hint(Text)); }) && Retry;
}

void TMailDialogUi::BusyStarted(const QString& Title, const QString& Text, const std::function<void()>& Stop)
{
  // Only the outermost step tells OnBusy: two starts and one end leave FBusy at 1 and send no
  // false.
  if (FBusy++ == 0 && OnBusy)
    OnBusy(true);
  // An unattended run shows nothing of its own: the main program's status
  // window, as its options ask for, is all there is to see.
  if (!WindowVisible())
    return;
  if (!FStatus) {
    FStatus = new TStatusWindow(FWindow ? FWindow.data() : nullptr);
    FStatus->SetBreakCaption(KeldraMailText("Stop"));
  }
  FStop = Stop;
  // The Stop button shows only when a stop was given.
  FStatus->ShowStatus(MessagePoint(), Title, Text, bool(Stop), 30);
  if (!Stop)
    return;
  // The status window's button only marks the stop; it is looked for while
  // the step runs.
  if (!FStopWatch) {
    FStopWatch = new QTimer(FStatus);
    FStopWatch->setInterval(100);
    QObject::connect(FStopWatch, &QTimer::timeout, FStatus, [this] {
      if (FStatus && FStatus->Stopped() && FStop) {
        // FStop is emptied before the call, so the stop runs once even though the timer keeps
        // firing while the mark stays set.
        const std::function<void()> Stopping = std::exchange(FStop, nullptr);
        Stopping();
      }
    });
  }
  FStopWatch->start();
}

void TMailDialogUi::BusyProgress(std::int64_t Done, std::int64_t Total, const QString& Text)
{
  // A Total of zero or less is ignored, which keeps the division below from dividing by zero.
  if (!FStatus || !FStatus->isVisible() || Total <= 0)
    return;
  // The running bar gives way to one of the step's progress, in tenths of a
  // per cent.
  TNewProgressBar* Bar = FStatus->ProgressBar();
  if (Bar->Style() != npsNormal || Bar->Max() != 1000) {
    Bar->SetStyle(npsNormal);
    Bar->SetMax(1000);
  }
  // Done 3 of Total 4 gives 750; a Done above Total is clamped to Total and gives 1000.
  FStatus->SetProgress(std::clamp<std::int64_t>(Done, 0, Total) * 1000 / Total);
  FStatus->SetInfo(Text);
}

void TMailDialogUi::BusyEnded()
{
  // Emptied first, so a timer tick after the step's end calls nothing.
  FStop = nullptr;
  if (FStopWatch)
    FStopWatch->stop();
  if (FStatus)
    FStatus->hide();
  // The FBusy > 0 test keeps an extra BusyEnded from driving the count below zero.
  if (FBusy > 0 && --FBusy == 0 && OnBusy)
    OnBusy(false);
}
