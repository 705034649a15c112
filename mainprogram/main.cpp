// Keldra: a stand-in for the main backup program, for a computer without it
// and for running the suite's programs end to end.

#include "common/BuConsts.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "mainprogram/core/StandInRunner.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>

namespace {

using namespace Qt::StringLiterals;

TStandInRunner* StopTarget = nullptr;

void OnStopSignal(int)
{
  if (StopTarget)
    StopTarget->RequestStop();
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  QString DefaultFolder, Documents;
  GetSettingsAndDocFolders(DefaultFolder, Documents);
  SettingsFolder = SettingsFolderFromRegistry(DefaultFolder);
  SetUpTranslation(SettingsFolder, u"Keldra.cfg"_s, {});

  TStandInRunner Runner(App.arguments(), QDir::currentPath(), RecordModeFromEnvironment());
  StopTarget = &Runner;
  struct sigaction Action = {};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  for (const int Signal : {SIGTERM, SIGINT})
    sigaction(Signal, &Action, nullptr);
  return Runner.Run();
}
