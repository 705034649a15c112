#pragma once

#include "starter/core/StarterCommandLine.h"
#include "starter/core/StarterSettings.h"

#include <QString>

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
