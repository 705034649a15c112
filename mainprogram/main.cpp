// Keldra: a stand-in for the main backup program, for a computer without it
// and for running the suite's programs end to end.

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "common/StopSignals.h"
#include "mainprogram/core/StandInRunner.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  QString DefaultFolder, Documents;
  GetSettingsAndDocFolders(DefaultFolder, Documents);
  SettingsFolder = SettingsFolderFromRegistry(DefaultFolder);
  SetUpTranslation(SettingsFolder, u"Keldra.cfg"_s, {});

  TStandInRunner Runner(ArgumentList(argc, argv), QDir::currentPath(), RecordModeFromEnvironment());
  RequestStopOnSignals(Runner, {SIGTERM, SIGINT});
  return Runner.Run();
}
