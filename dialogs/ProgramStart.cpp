#include "dialogs/ProgramStart.h"

#include "common/InitProg.h"
#include "common/SettingsLocation.h"
#include "common/Translate.h"
#include "dialogs/TKeldraDialog.h"

#include <QApplication>

#include <cstdio>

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

int StartProgram(int Argc, char** Argv, const QString& Name,
                 const std::function<bool(const QStringList& Arguments)>& Unattended,
                 const std::function<int(const QStringList& Arguments, bool Unattended)>& Run,
                 const std::function<int(const QStringList& Arguments)>& WithoutWindow)
{
  // Before the application: without a display the program is made offscreen
  // and no dialog waits for an answer.
  SetUpDisplayOrUnattended(Argc, Argv);
  if (WithoutWindow && PlatformShowsNoWindow(Argc, Argv)) {
    const QStringList Arguments = ArgumentList(Argc, Argv).mid(1);
    if (Unattended(Arguments)) {
      QCoreApplication App(Argc, Argv);
      QCoreApplication::setApplicationName(Name);
      return WithoutWindow(Arguments);
    }
  }
  QApplication App(Argc, Argv);
  QApplication::setApplicationName(Name);
  // What the application left of the arguments, paths with their bytes.
  const QStringList Arguments = ArgumentList(Argc, Argv).mid(1);
  const bool RunsUnattended = Unattended(Arguments);
  if (!CheckProgramScreen(Name, RunsUnattended))
    return ProgramNoScreenExit;
  return Run(Arguments, RunsUnattended);
}
