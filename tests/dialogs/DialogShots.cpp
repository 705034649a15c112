// Takes pictures of every kind of shared dialog in the light and the dark
// style, with short, long and German texts, and writes them as PNG files into
// the folder given as the only argument. Run it through screenshots.sh, which
// provides a virtual display.

#include "common/LangUtils.h"
#include "common/Translate.h"
#include "dialogs/InputString.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/ProgramStart.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/StyleUtils.h"
#include "tests/dialogs/ShotSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace {

// As in the look test, the path ends at 338 characters and can wrap only at its slashes.
QString LongPath()
{
  QString Path = QStringLiteral("/home/user/Backup/2024-05-01");
  for (int I = 0; Path.size() < 300; ++I)
    Path += QStringLiteral("/Documents-of-the-project-") + QString::number(I);
  return Path + QStringLiteral("/summary.odt");
}

// This gives one header line and 70 file paths, 71 lines joined with CRLF.
QString ManyLines()
{
  QStringList Lines{QStringLiteral("Could not copy 70 files:")};
  for (int I = 1; I <= 70; ++I)
    Lines << QStringLiteral("/home/user/Documents/report-%1.odt").arg(I);
  return Lines.join(QStringLiteral("\r\n"));
}

// Name becomes the picture's file name through TShots::FileName. German selects the German
// catalogs before the dialog opens.
struct TShot
{
  const char* Name;
  bool German;
  // Opens the dialog; Before runs on it once it is shown, before the picture.
  std::function<void()> Open;
  std::function<void(QWidget*)> Before;
};

// The window as it paints itself once the pending events are handled.
bool Grab(QWidget* Window, const QString& FileName)
{
  // Pending events are handled first, so that layout and paint requests are done before the widget
  // renders itself into a pixmap. save returns false if the file cannot be written.
  QApplication::processEvents();
  return Window->grab().save(FileName);
}

// Shows a modal dialog, grabs it once it is painted and closes it.
bool TakeModal(const TShot& Shot, const QString& FileName)
{
  // The first timer waits 400 ms inside the dialog's loop before running Before. The second waits
  // a further 200 ms, so that Before's effect is painted. Saved stays false if no modal widget is
  // active at 400 ms or if it has gone by the grab. Only a QDialog is closed with done(mrCancel).
  bool Saved = false;
  QTimer::singleShot(400, [&] {
    QPointer<QWidget> Dialog = QApplication::activeModalWidget();
    if (!Dialog)
      return;
    if (Shot.Before)
      Shot.Before(Dialog);
    QTimer::singleShot(200, [&, Dialog] {
      if (!Dialog)
        return;
      Saved = Grab(Dialog, FileName);
      if (auto* Modal = qobject_cast<QDialog*>(Dialog.data()))
        Modal->done(mrCancel);
    });
  });
  Shot.Open();
  return Saved;
}

void TypeInto(QWidget* Dialog, const char* Name, const QString& Text)
{
  // TypeInto does nothing when no QLineEdit of that name exists.
  if (auto* Edit = Dialog->findChild<QLineEdit*>(QString::fromLatin1(Name)))
    Edit->setText(Text);
}

const QList<TShot>& ModalShots()
{
  // The list is built on the first call and returned by reference after that.
  static const QList<TShot> Shots = {
      {"msg-info",
       false,
       [] { InfoDialog(QStringLiteral("Backup|The backup has been restored.\r\n3 files")); },
       {}},
      {"msg-error-long-path",
       false,
       [] { ErrorDialog(QStringLiteral("Directory not found:\r\n") + LongPath()); },
       {}},
      {"msg-many-lines", false, [] { ErrorDialog(ManyLines()); }, {}},
      // Qt's own file dialog, as the programs open it to choose a zip
      // archive or a task file, in the suite's language.
      {"qt-file-dialog-de",
       true,
       [] {
         (void)QFileDialog::getOpenFileName(nullptr, QString(), QDir::homePath(),
                                            QStringLiteral("Zip (*.zip);;* (*)"), nullptr,
                                            QFileDialog::DontUseNativeDialog);
       },
       {}},
      {"msg-confirm",
       false,
       [] {
         ConfirmYesNoDialog(CenterPos,
                            QStringLiteral("Save changes|The task file has been changed.\r\n"
                                           "Save the changes before closing?"),
                            mbYes, dmActiveForm);
       },
       {}},
      // After Tab the focused No is the button Enter presses and looks so.
      {"msg-confirm-tab-to-no", false, [] { ConfirmDialog(QStringLiteral("Overwrite \"report.odt\"?")); },
       [](QWidget* Dialog) {
         // The Tab is sent to whatever widget has focus, so focus moves on before the picture is
         // taken.
         QKeyEvent Tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
         QApplication::sendEvent(Dialog->focusWidget(), &Tab);
       }},
      {"msg-retry",
       false,
       [] { RetryDialog(QStringLiteral("Volume \"Stick\" not found!\r\nPlease insert medium!")); },
       {}},
      {"msg-retry-german",
       true,
       [] { RetryDialog(QStringLiteral("Datenträger \"Stick\" nicht gefunden!\r\nBitte einlegen!")); },
       {}},
      {"msg-hint",
       false,
       [] { MessageDialog(QStringLiteral("Task name|The name under which the task is listed"), mdtCustom); },
       {}},
      {"choice",
       false,
       [] {
         RunSelectDialog(QStringLiteral("Restore"), QStringLiteral("Where shall the 12 files be restored?"),
                         mtConfirmation, {},
                         {QStringLiteral("To the original folders"), QStringLiteral("To a new folder"),
                          QStringLiteral("Compare first"), QStringLiteral("Skip")},
                         QStringLiteral("Apply to all files"), 0, 0, QString());
       },
       {}},
      {"choice-long",
       false,
       [] {
         RunSelectDialog(QString(), QStringLiteral("The file exists:\r\n") + LongPath(), mtWarning, {},
                         {QStringLiteral("Overwrite"), QStringLiteral("Keep both")}, QString(), 0, 1,
                         QString());
       },
       {}},
      {"input",
       false,
       [] {
         QString Text = QStringLiteral("Weekly backup");
         EditString(CenterPos, QString(), QStringLiteral("Name of the task:"), Text);
       },
       {}},
      {"input-long",
       false,
       [] {
         QString Text = LongPath();
         EditString(CenterPos, QStringLiteral("Destination"),
                    QStringLiteral("The folder into which the files are restored; placeholders such as "
                                   "%date% and %user% are replaced when the task runs:"),
                    Text);
       },
       {}},
      {"memo",
       false,
       [] {
         QString Text = QStringLiteral("*.tmp\r\n*.bak\r\n~*");
         EditMemoText(CenterPos, QStringLiteral("Filter"),
                      QStringLiteral("Files to leave out, one mask a line:"), Text);
       },
       {}},
      {"memo-long",
       false,
       [] {
         QString Text = ManyLines() + QStringLiteral("\r\n") + LongPath();
         EditMemoText(CenterPos, QStringLiteral("Files"), LongPath(), Text);
       },
       {}},
      {"password",
       false,
       [] {
         QString Pwd;
         std::int32_t EncMode = 2;
         AskPassword(CenterPos, QStringLiteral("Restore"), QStringLiteral("Password for \"data.gze\":"), true,
                     true, Pwd, EncMode);
       },
       {}},
      {"password-long-prompt",
       false,
       [] {
         QString Pwd;
         std::int32_t EncMode = 0;
         AskPassword(CenterPos, QStringLiteral("Restore"), QStringLiteral("Password for\r\n") + LongPath(),
                     false, false, Pwd, EncMode);
       },
       {}},
      {"password-german",
       true,
       [] {
         QString Pwd;
         std::int32_t EncMode = 1;
         AskPassword(CenterPos, QStringLiteral("Wiederherstellen"),
                     QStringLiteral("Kennwort für \"daten.gze\":"), true, true, Pwd, EncMode);
       },
       {}},
      {"newpassword", false,
       [] {
         QByteArray Pwd;
         NewPassword(CenterPos, QStringLiteral("Password for the backup"), Pwd, true, true, 8);
       },
       [](QWidget* Dialog) {
         // Both password edits get the same eight characters.
         TypeInto(Dialog, "edtPwd", QStringLiteral("aB3$xY7%"));
         TypeInto(Dialog, "edtRepPwd", QStringLiteral("aB3$xY7%"));
       }},
      {"newpassword-strong", false,
       [] {
         QByteArray Pwd;
         NewPassword(CenterPos, QStringLiteral("Password for the backup"), Pwd, false, false, 8);
       },
       [](QWidget* Dialog) { TypeInto(Dialog, "edtPwd", QStringLiteral("aB3$xY7%qZ9!wE5&")); }},
      {"newpassword-german",
       true,
       [] {
         QByteArray Pwd;
         NewPassword(CenterPos, QStringLiteral("Kennwort der Sicherung"), Pwd, true, true, 8);
       },
       {}},
  };
  return Shots;
}

// Status and list windows are not modal, so they are grabbed directly instead of through
// TakeModal.
bool ShootStatus(const QString& FileName, bool Long)
{
  TStatusWindow Window;
  Window.ShowStatus(ScreenCenterPos, QStringLiteral("Restoring files"),
                    Long ? LongPath() : QStringLiteral("Reading the backup"), true, -1);
  if (Long) {
    Window.SetStatus(LongPath());
    // The info text is 11 + 80 + 4 = 95 characters long.
    Window.SetInfo(QStringLiteral("/home/user/") + QString(80, u'x') + QStringLiteral(".odt"));
  } else {
    Window.SetInfo(QStringLiteral("128 of 512 files"));
  }
  Window.SetProgress(25);
  return Grab(&Window, FileName);
}

bool ShootList(const QString& FileName, bool Long)
{
  QWidget Owner;
  Owner.resize(400, 300);
  Owner.move(100, 100);
  Owner.show();
  TListSelectDialog List(&Owner);
  List.SetSorted(false);
  const QStringList Pages{QStringLiteral("Automatic"), QStringLiteral("Unicode (UTF-8)"),
                          QStringLiteral("Western European (Windows-1252)"),
                          QStringLiteral("OEM United States (437)")};
  // In the long list, indexes with I % 7 == 3 (3, 10, …, 59, nine items) hold the long path. The
  // others are a page name plus the index, for example I = 5 gives "Unicode (UTF-8) 5". The short
  // list is just the four names.
  for (int I = 0; I < (Long ? 60 : 4); ++I)
    List.AddItem(Long && I % 7 == 3 ? LongPath()
                                    : Pages[I % 4] + (Long ? QStringLiteral(" %1").arg(I) : QString()),
                 I);
  List.ShowList(Owner.mapToGlobal(QPoint(20, 20)), 0);
  return Grab(&List, FileName);
}

} // namespace

int main(int argc, char** argv)
{
  QApplication Application(argc, argv);
  TShots Shots;
  // A non-zero code from Open ends the program before any picture is taken.
  if (const int Code = Shots.Open(argc, argv))
    return Code;
  ApplyStartStyle(false, QString());
  // The lambda runs once for each style.
  Shots.InBothStyles([&] {
    for (const TShot& Shot : ModalShots()) {
      UseLanguage(Shot.German ? QStringLiteral("de") : QString(), {QStringLiteral(KELDRA_LOCALE_DIR)});
      // Qt's own catalogs follow the language the start chose.
      LanguageCode = Shot.German ? QStringLiteral("de") : QStringLiteral("en");
      LoadQtTranslations();
      const QString FileName = Shots.FileName(QLatin1String(Shot.Name));
      Shots.Report(TakeModal(Shot, FileName), FileName);
    }
    // The last modal shot is German, so English is restored here before the status and list
    // pictures.
    UseLanguage(QString(), {});
    LanguageCode = QStringLiteral("en");
    LoadQtTranslations();
    // Take passes each shoot function its file name and reports whether the picture was saved.
    const auto Take = [&](const char* Name, bool (*Shoot)(const QString&, bool), bool Long) {
      const QString FileName = Shots.FileName(QLatin1String(Name));
      Shots.Report(Shoot(FileName, Long), FileName);
    };
    Take("status", ShootStatus, false);
    Take("status-long", ShootStatus, true);
    Take("list", ShootList, false);
    Take("list-long", ShootList, true);
  });
  return Shots.ExitCode();
}
