#pragma once

#include "platform/session/AppWindows.h"
#include "starter/core/StarterCommandLine.h"
#include "starter/core/StarterRunner.h"
#include "starter/core/StarterSettings.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class TPowerBackend;
class TmMailer;

// The unattended run of KeldraStarter (/force): the named groups one after
// the other, the run log, the error mail and the power action, with nobody
// asked anything but the /prompt question and the passwords the groups need.

// What the run reaches outside itself; tests put their own in.
struct TForceServices
{
  std::function<TDesktopWindows()> ListWindows = ListDesktopWindows;
  // The connections to the display that the processes hold.
  std::function<TDisplayConnections()> ListConnections = ListDisplayConnections;
  std::function<std::vector<TEndResult>(const std::vector<TProgramToEnd>&)> EndPrograms;
  // Asks the windows whose program is not known for certain to close.
  std::function<std::vector<TWindowClosing>(const std::vector<TWindowToClose>&)> CloseWindows;
  std::function<std::optional<TProcessFacts>(pid_t)> ProcessFacts = ProcessFactsOf;
  std::function<std::unique_ptr<TPowerBackend>()> Power;
  // Sends the prepared mail; the errors of a failed delivery.
  std::function<QStringList(TmMailer&)> SendMail;
  std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
  int LogRetryMs = 2000;
  // Seconds a program gets to end after it was asked to.
  int EndGraceMs = 5000;
};

// The services of a real run.
TForceServices SystemForceServices();

struct TForceRequest
{
  TStarterCommandLine CommandLine;
  TStarterFiles Files;
  QString KeldraPath;
  QString Caption;    // the window caption: User-Agent of the mail
  QString HeaderLine; // display name, bitness and version: the log's first line
};

// Ends the programs on the desktop (TerminatePrograms): the windows whose
// process is not known for certain are asked to close and left when they do
// not, then the programs are ended. The runner's log gets a line for each
// window asked to close or left, and for each program ended or left; each
// failure to end one adds its two lines and counts one error; a desktop
// where this is not available adds one line that says so and counts
// nothing.
void TerminatePrograms(TGroupRunner& Runner, const TForceServices& Services);

// The whole unattended run with Settings. Returns the exit code: 0 when no
// error was counted (or the run was cancelled at the /prompt question), 1
// otherwise, also when the main program is missing, the run log could not
// be written (said by Ui.ShowError) or the power action failed.
int RunUnattended(const TForceRequest& Request, const TStarterSettings& Settings, TGroupRunner& Runner,
                  TStarterUi& Ui, TmMailer& Mailer, const TForceServices& Services);
