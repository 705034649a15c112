/*
 * The commands that make a scheduled task or a desktop shortcut both pass ReadUnattendedBackup
 * first, which saves KeldraMail.ini and checks the destination and the profile name, and then the
 * runner's PrepareBackup before anything is made. CreateTaskDialog has to run before
 * InitTaskDialog and bbWinTaskClick, which use FTaskDialog and FTaskSchedStatus without checking
 * them. A task that already exists for the profile is offered to run, edit or remove; otherwise
 * the wizard makes a new one. The shortcut is a .desktop file in the desktop folder whose
 * arguments are the profile and the runner's options.
 */
#include "mailbackup/ui/MailMain.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/WinShell.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"
#include "mailbackup/core/MailTexts.h"
#include "scheduling/KeldraAction.h"
#include "scheduling/ShortcutOptions.h"
#include "scheduling/WinTaskScheduler.h"
#include "scheduling/ui/DesktopIconDlg.h"
#include "scheduling/ui/TaskSchedDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>

using MailBackup::TMainForm;

// The window's commands that make a scheduled task or a desktop shortcut
// for unattended backups of the profile.

using namespace Qt::StringLiterals;

void TMainForm::CreateTaskDialog()
{
  // The status is kept: InitTaskDialog hands the scheduler over only when it is 0, and
  // bbWinTaskClick shows its text when the dialog is not available.
  FTaskSchedStatus = CreateTaskScheduler(FTaskScheduler);
  // The window is the parent, so Qt deletes the dialog with the window; FTaskDialog is only a
  // plain pointer to it.
  FTaskDialog = new TTaskScheduleDialog(this);
  FTaskDialog->ShowProgPage = false;
}

void TMainForm::InitTaskDialog()
{
  // A scheduler that could not be made, with a nonzero status or a null pointer, is never handed
  // to the dialog.
  if (FTaskSchedStatus == 0 && FTaskScheduler)
    FTaskDialog->InitTaskScheduler(FTaskScheduler.get());
}

bool TMainForm::ReadUnattendedBackup()
{
  TMailRunner& R = *FRunner;
  // Without a task file name it returns at once, with no message and without saving.
  if (R.BuTaskName.isEmpty())
    return false;
  // The unattended runs read KeldraMail.ini: it holds what the window shows.
  SaveSettingsNow();
  if (R.RealDir.isEmpty()) {
    ShowError(KeldraMailText("Destination") + u": "_s + KeldraMailText("No directory specified!"));
    return false;
  }
  // A profile name that begins with "/" or "-" would be read as an option on the command line of
  // the unattended run.
  if (IsRefusedProfileName(R.MailProfile)) {
    ShowError(FormatSafe(KeldraMailText("\"%s\" begins with \"/\" or \"-\" and would be read as an option!"),
                         {R.MailProfile}));
    return false;
  }
  return true;
}

void TMainForm::bbWinTaskClick()
{
  TMailRunner& R = *FRunner;
  if (!ReadUnattendedBackup())
    return;
  if (!FTaskDialog->IsAvailable()) {
    ShowError(TaskSchedulerErrorText(FTaskSchedStatus));
    return;
  }
  QString Folder;
  if (!R.PrepareBackup(Ui(), false, Folder))
    return;
  // Only an index above 0 counts as a task that was found; any other value becomes -1, which
  // Execute takes as a new task.
  int Index = FTaskDialog->GetUserTask(paKeldraMail, R.MailProfile);
  if (Index > 0) {
    // The buttons are 0 Run, 1 Edit and 2 Remove, with 0 as the default; any answer other than
    // Edit ends here, and only Edit goes on to the wizard.
    const int Choice = Ui().Choose(
        KeldraMailText("Scheduled task for mail profile: ") + R.MailProfile, FTaskDialog->GetStatus(Index),
        {KeldraMailText("Run"), KeldraMailText("Edit"), KeldraMailText("Remove")}, QString(), 0);
    if (Choice == 0)
      FTaskDialog->RunTask(Index);
    else if (Choice == 2)
      FTaskDialog->DeleteTask(Index);
    if (Choice != 1)
      return;
  } else {
    Index = -1;
  }
  // The profile is one argument of the task, whatever blanks it holds.
  const QString Options = QuoteIfNeeded(R.MailProfile, u" ") + R.DisplayOptions(false);
  // The wizard is opened again for as long as it answers mrRetry, with Retry true on the second
  // and every later call.
  bool Retry = false;
  while (FTaskDialog->Execute(Index, paKeldraMail, QString(), R.MailProfile, Options, Retry) == mrRetry)
    Retry = true;
}

void TMainForm::bbBackupShortcutClick()
{
  TMailRunner& R = *FRunner;
  if (!ReadUnattendedBackup())
    return;
  // The description shows the profile as the field shows it, while the arguments use the runner's
  // raw profile name.
  QString Description = KeldraMailText("Thunderbird mail backup") + u": "_s + leProfile->text();
  // The name is the task file's name without its last suffix: "work.mail.xml" gives "Backup
  // work.mail".
  QString Name = u"Backup "_s + QFileInfo(R.BuTaskName).completeBaseName();
  QString Options = R.DisplayOptions(false);
  // The profile, one task whatever blanks it holds.
  if (!EditDesktopShortcut(gbBackup->title(), QuoteIfNeeded(R.MailProfile, u" "), Name, Description, Options))
    return;
  // The name becomes a file name in the desktop folder.
  if (Name.trimmed().isEmpty() || !IsValidFileName(Name)) {
    // The dialog may change Name, so the check uses the name it gave back.
    ShowError(FormatSafe(KeldraMailText("\"%s\" contains invalid characters (%s)!"),
                         {Name, InvalidNameCharsText()}));
    return;
  }
  const QString LinkFile = JoinPath(KnownFolderPath(FOLDERID_Desktop), Name + u".desktop"_s);
  // Enter keeps the shortcut that is there.
  if (QFileInfo::exists(LinkFile) &&
      !ConfirmDialogAt(ScreenCenterPos,
                       u'|' + FormatSafe(KeldraMailText("Replace existing desktop shortcut \"%s\"?"), {Name}),
                       mbNo, dmActiveForm))
    return;
  // PrepareBackup runs only after the user has agreed to replace a shortcut that exists; if it
  // fails, no link is written.
  QString Folder;
  if (!R.PrepareBackup(Ui(), false, Folder))
    return;
  // The desktop folder is made when it is missing, so the link file can be created.
  QDir().mkpath(QFileInfo(LinkFile).path());
  // The link starts this program in the runner's job folder, with arguments that ShortcutArguments
  // builds from the raw profile and the options.
  const int Error =
      CreateShellLinkWithTargetIcon(LinkFile, QCoreApplication::applicationFilePath(),
                                    ShortcutArguments(R.MailProfile, Options), R.JobDir, Description, false);
  if (Error != 0)
    ShowError(KeldraMailText("Error creating desktop shortcut!") + u"\r\n"_s + PlainErrorText(Error));
  else
    RefreshDesktop();
}
