#include "restore/ui/RestoreProgram.h"

#include "restore/core/RestoreSettings.h"
#include "restore/ui/RestoreMain.h"

using Restore::TMainForm;

using namespace Qt::StringLiterals;

TProgramRules RestoreProgramRules()
{
  TProgramRules Rules;
  Rules.Name = u"KeldraRestore"_s;
  Rules.DesktopName = u"keldra-restore"_s;
  Rules.Domains = {u"KeldraRestore"_s, u"dialogs"_s, u"Units"_s};
  Rules.FallbackVersion = u" - Vers. 6.0"_s;
  Rules.Settings = RestoreSettingsRules();
  Rules.LocaleDateFormats = false;
  return Rules;
}

std::unique_ptr<TMainForm> StartRestoreProgram(const TProgramContext& Program)
{
  auto Form = std::make_unique<TMainForm>(Program);
  // Before the first show, which may ask already: the end of the session
  // closes the window as the user's close does (a restore is stopped, the
  // settings are saved).
  CloseOnSessionEnd(Form.get());
  Form->show();
  return Form;
}
