#include "dialogs/ProgramStart.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "common/StopSignals.h"
#include "common/SystemInfo.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"

#include <QApplication>
#include <QPointer>

#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

bool ProgramHasScreen()
{
  const QString Platform = QGuiApplication::platformName();
  return Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal");
}

bool CheckProgramScreen(const QString& ProgramName, bool Unattended)
{
  if (Unattended || ProgramHasScreen() || !IsNonInteractive())
    return true;
  // The program has not set up its language yet: the message is the only
  // text it shows.
  SetUpSuiteTranslation({QStringLiteral("Units")});
  const QString Text = UnitsText("%1 is a window program and there is no display to show it on.\n"
                                 "Start it on a desktop session, or under a virtual display: xvfb-run -a %1")
                           .arg(ProgramName);
  std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
  return false;
}

int RunPreparedProgram(const TProgramRules& Rules, const QStringList& Arguments, bool Unattended,
                       const std::function<int(const TProgramContext&)>& Run)
{
  const TProgramContext Program = PrepareProgram(Rules, Arguments, Unattended, ScreenReaderActive);
  if (!Program.Files.Error.isEmpty()) {
    // Without its settings folder an unattended run has no log either: the
    // message goes to standard error.
    ErrorDialog(Program.Files.Error);
    return Rules.SettingsRefusedExit;
  }
  return Run(Program);
}

int StartProgram(int Argc, char** Argv, const TProgramRules& Rules,
                 const std::function<int(const TProgramContext&)>& Run,
                 const std::function<int(const TProgramContext&)>& WithoutWindow)
{
  if (WithoutWindow)
    if (const std::optional<int> Exit = StartWithoutWindow(Argc, Argv, Rules, WithoutWindow))
      return *Exit;
  // Before the application: the end of the session waits for the program's
  // end, also while the look at the display waits for its answer; without a
  // display that answers the program is made offscreen and no dialog waits
  // for an answer.
  CatchSessionEnd();
  SetUpDisplayOrUnattended(Argc, Argv);
  // What the program waits for on the display is bounded, from the
  // application's own connection on: a display that answered the look may
  // hang at the next connection, or freeze once the window is up.
  TDisplayBound Bound(Argc, Argv);
  QApplication App(Argc, Argv);
  QApplication::setApplicationName(Rules.Name);
  // What the application left of the arguments, paths with their bytes.
  const QStringList Arguments = ArgumentList(Argc, Argv).mid(1);
  const bool RunsUnattended = Rules.Unattended && Rules.Unattended(Arguments);
  const auto* X11 = App.nativeInterface<QNativeInterface::QX11Application>();
  Bound.Release(X11 ? X11->connection() : nullptr, X11 ? X11->display() : nullptr, RunsUnattended);
  // A display lost ends a window program as the end of the session does.
  // An unattended run that shows its window starts again as one without a
  // display, since its window would go on asking the X library, which
  // cannot go on without its connection; one without windows goes on, the
  // questions it asked answered as their Cancel.
  OnDisplayLost([&Bound, &Rules, RunsUnattended] {
    if (!RunsUnattended)
      ::raise(SIGHUP);
    else if (Rules.UnattendedShowsWindow)
      Bound.StartAgain();
    else
      EndWindows([] {});
  });
  // Until the program tells its own end, the end of the session closes the
  // dialogs of the start (a question answered as Cancel).
  OnSessionEnd([](int) { EndWindows([] {}); });
  int Exit = ProgramNoScreenExit;
  if (CheckProgramScreen(Rules.Name, RunsUnattended)) {
    // The desktop finds the window's program, and its icon, by this name.
    QGuiApplication::setDesktopFileName(Rules.DesktopName);
    Exit = RunPreparedProgram(Rules, Arguments, RunsUnattended, Run);
  }
  Bound.Ending(Exit);
  return Exit;
}

void EndWindows(std::function<void()> CloseMain)
{
  if (QWidget* Popup = QApplication::activePopupWidget())
    Popup->close();
  bool Closed = false;
  // A dialog that may not close now (one that waits for work it cannot stop)
  // stays; the main window's close then waits as its own rule says.
  while (QWidget* Modal = QApplication::activeModalWidget()) {
    if (!Modal->close())
      break;
    Closed = true;
  }
  // The main window closes once the loops of the dialogs closed have
  // returned: what opened them may belong to it.
  if (Closed)
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [CloseMain = std::move(CloseMain)] { EndWindows(CloseMain); },
        Qt::QueuedConnection);
  else
    CloseMain();
}

void CloseOnSessionEnd(QWidget* Window)
{
  OnSessionEnd([Window = QPointer<QWidget>(Window)](int) {
    EndWindows([Window] {
      if (Window)
        Window->close();
    });
  });
}
