#pragma once

#include "starter/core/StarterCommandLine.h"
#include "starter/core/StarterSettings.h"

#include <QString>
#include <QStringList>

#include <memory>

class TGroupRunner;
class TRunAsBackend;
class TmMailer;

// What KeldraStarter works out once at its start, for the unattended run
// and the window alike.
struct TStarterStart
{
  TStarterCommandLine CommandLine;
  TStarterFiles Files;
  QString AppPath;  // default settings folder
  QString UserPath; // documents
  QString ProgPath; // program files
  QString JobDir;   // the job folder: documents + "Keldra/"
  QString KeldraPath;
  QString ProgVersName; // the window caption
  QString ProgVersDate;
  TStarterSettings Settings;
};

// The language, the folders, the command line and the settings, as the
// program block finds them. Arguments are those after the program name.
TStarterStart ReadStarterStart(const QStringList& Arguments);

// The program block once its QApplication exists: an unattended run when
// /force was given, otherwise the main window until it is closed. Returns
// the exit code. SIGTERM, SIGINT and SIGHUP during a run end the instances
// of the main program it started and let the run end with its log.
int RunStarterProgram(const QStringList& Arguments);
