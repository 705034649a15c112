// Takes pictures of the folder browser, the folder file list, the text input
// with its character table, the history list editor and the string list
// editor in the light and the dark style, with long texts, and in German,
// and writes them as PNG files into the folder given as the only argument. The folders shown are a made-up
// home in a temporary folder. Run it through screenshots.sh, which provides a
// virtual display.

#include "dialogs/CharTableDlg.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowFilesDlg.h"
#include "common/Translate.h"
#include "dialogs/StyleUtils.h"
#include "tests/dialogs/ShotSupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {

using namespace Qt::StringLiterals;

// The made-up home folder: it is set in main before any dialog opens, and every path shown in the
// pictures is built from it.
QString Home;
// Shared by every shot: it turns a name into a file name, counts failures, reports each save and
// gives the exit code, and its Variant goes into the file names.
TShots Shots;
// Switched on only for the last round in main, after the German translation is loaded, so that Say
// and the forms' own texts agree.
bool German = false;

// What a program passes to a dialog, in the language of the pictures.
QString Say(const char* English, const char* InGerman)
{
  // The German texts hold umlauts, so both texts are read as UTF-8.
  return QString::fromUtf8(German ? InGerman : English);
}

// A description of many lines, some of them long.
QString LongDescription()
{
  // One long first sentence followed by 40 numbered short lines, 41 lines in all.
  QStringList Lines{u"Mail addresses of the recipients of the report. One address a line; a line "
                    u"may also hold a name and the address in angle brackets, as mail programs "
                    u"write them."_s};
  for (int I = 1; I <= 40; ++I)
    Lines << u"Line %1 of the explanation"_s.arg(I);
  return Lines.join(u'\n');
}

// Writes Size bytes of 'x' so that the file lists show a real size; if the file cannot be opened,
// nothing is written and nothing is reported.
void MakeFile(const QString& Path, int Size)
{
  QFile File(Path);
  if (File.open(QIODevice::WriteOnly))
    File.write(QByteArray(Size, 'x'));
}

// A home with documents, projects and a few files to show.
void MakeHome()
{
  // mkpath also creates every missing parent, so "Documents/Projects/Keldra/reports" creates
  // Documents, Projects and Keldra as well.
  for (const char* Folder : {"Desktop", "Documents/Projects/Keldra/reports", "Documents/Projects/Garden",
                             "Documents/Letters", "Documents/Photos 2024", "Music", "Backup/Mail"})
    QDir(Home).mkpath(QString::fromLatin1(Folder));
  MakeFile(Home + u"/Documents/Projects/plan.odt"_s, 23456);
  MakeFile(Home + u"/Documents/Projects/budget.ods"_s, 8800);
  MakeFile(Home + u"/Documents/Projects/notes.txt"_s, 912);
  MakeFile(Home + u"/Documents/Projects/Keldra/readme.md"_s, 2100);
  MakeFile(Home + u"/Documents/Projects/Keldra/schedule.xml"_s, 4400);
}

// Writes the part Area of the screen (with whatever pops up there) or the
// widget itself into <variant>-<Name>.png.
void Save(QWidget* Widget, const QString& Name, const QRect& Area = QRect())
{
  const QString FileName = Shots.FileName(Name);
  // With an empty Area only the widget is grabbed; with an Area the screen itself is grabbed,
  // which also catches popups that are windows of their own outside the widget.
  QPixmap Picture = Area.isEmpty()
                        ? Widget->grab()
                        : Widget->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
  Shots.Report(Picture.save(FileName), FileName);
}

// Once the next modal dialog is open and has settled, Prepare arranges it,
// and a little later Shoot takes the picture and closes it.
void WhenOpen(std::function<void(QDialog*)> Prepare, std::function<void(QDialog*)> Shoot)
{
  // The timer starts before the caller enters the dialog's modal loop and fires inside it, so
  // WhenOpen must always be called just before the call that opens the dialog.
  QTimer::singleShot(600, [Prepare = std::move(Prepare), Shoot = std::move(Shoot)] {
    // A QPointer turns null if the dialog is deleted before the second timer fires, which the
    // check there relies on.
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      // A missing dialog counts as a failure, and neither Prepare nor Shoot runs.
      std::fprintf(stderr, "no dialog opened\n");
      ++Shots.Failures;
      return;
    }
    if (Prepare)
      Prepare(Dialog);
    // The second wait lets what Prepare changed, such as an open popup or a new selection, be
    // painted before the picture is taken.
    QTimer::singleShot(600, [Dialog, Shoot] {
      if (!Dialog)
        return;
      Shoot(Dialog);
      // Ending the dialog returns control to the caller of Execute, so the next shot can be set
      // up.
      Dialog->done(mrCancel);
    });
  });
}

void ShootFolderBrowser()
{
  // Fileview is on, and four history entries are written; three of them lie inside the made-up
  // home, because %1 becomes Home.
  const QString Ini = Home + u"/folders.ini"_s;
  QFile::remove(Ini);
  QFile File(Ini);
  if (File.open(QIODevice::WriteOnly))
    File.write(u"[Folders]\r\nFileview=1\r\nHistory0=%1/Documents/Projects\r\nHistory1=%1/Backup/Mail\r\n"
               "History2=%1/Music\r\nHistory3=/tmp\r\n"_s.arg(Home)
                   .toUtf8());
  File.close();
  // One dialog serves all three Execute calls and is deleted after the last of them.
  auto* Dialog = new TShellDirDialog;
  Dialog->LoadFromIni(Ini, u"Folders"_s);

  QString Dir = Home + u"/Documents/Projects"_s;
  WhenOpen(nullptr, [](QDialog* Browser) { Save(Browser, u"folder-browser"_s); });
  const QString Title = Say("Select backup folder", "Sicherungsordner wählen");
  Dialog->Execute(Title, false, true, true, Home + u"/Backup"_s, Dir);

  // The history dropped down.
  WhenOpen([](QDialog* Browser) { Browser->findChild<QComboBox*>(u"cbxSelectedDir"_s)->showPopup(); },
           [](QDialog* Browser) {
             // The frame and the dropped-down list are united, so the picture covers both even
             // where the list hangs below the dialog.
             QRect Area = Browser->frameGeometry();
             if (QWidget* Popup = QApplication::activePopupWidget())
               Area = Area.united(Popup->frameGeometry());
             Save(Browser, u"folder-browser-history"_s, Area);
             if (QWidget* Popup = QApplication::activePopupWidget())
               Popup->close();
           });
  Dialog->Execute(Title, false, true, true, Home + u"/Backup"_s, Dir);

  // The question before a folder is deleted.
  WhenOpen(
      [](QDialog* Browser) {
        // The zero timer runs once trigger is under way, so the question dialog has become the
        // active modal widget by the time its WhenOpen looks for one.
        QTimer::singleShot(0, [] {
          WhenOpen(nullptr, [](QDialog* Question) { Save(Question, u"folder-delete-question"_s); });
        });
        // The outer second stage is scheduled only after this Prepare returns, so the browser is
        // closed after the question.
        Browser->findChild<QAction*>(u"itmDelete"_s)->trigger();
      },
      [](QDialog*) {});
  Dir = Home + u"/Documents/Letters"_s;
  Dialog->Execute(Title, false, false, true, QString(), Dir);
  delete Dialog;
}

void ShootFileList()
{
  WhenOpen(nullptr, [](QDialog* Dialog) { Save(Dialog, u"folder-files-root"_s); });
  ShowFilesOfFolder(Say("Files of the profile", "Dateien des Profils"), Home + u"/Documents"_s);

  WhenOpen(
      [](QDialog* Dialog) {
        // The cast relies on the list's model being a QFileSystemModel; index looks up the row of
        // the given path in it.
        auto* View = Dialog->findChild<QTreeView*>(u"lvFiles"_s);
        auto* Model = static_cast<QFileSystemModel*>(View->model());
        // Emitting activated acts like a double click or Enter on the Projects row, so the dialog
        // opens that folder.
        Q_EMIT View->activated(Model->index(Home + u"/Documents/Projects"_s));
      },
      [](QDialog* Dialog) { Save(Dialog, u"folder-files-sub"_s); });
  ShowFilesOfFolder(Say("Files of the profile", "Dateien des Profils"), Home + u"/Documents"_s);

  // A folder deep down: its path is shortened, the whole path a tool tip.
  QString Deep = Home + u"/Backup"_s;
  for (int I = 0; Deep.size() < 300; ++I)
    Deep += u"/Profiles-of-the-mail-program-%1"_s.arg(I);
  // The path is absolute, so the QDir it is called on does not matter.
  QDir().mkpath(Deep);
  MakeFile(Deep + u"/prefs.js"_s, 5400);
  WhenOpen(nullptr, [](QDialog* Dialog) { Save(Dialog, u"folder-files-long"_s); });
  ShowFilesOfFolder(Say("Files of the profile", "Dateien des Profils"), Deep);
}

void ShootTextInput()
{
  QStringList History{u"anna@example.org"_s,  u"backup-reports@example.org"_s, u"ben@example.org"_s,
                      u"carla@example.net"_s, u"office@example.com"_s,         u"support@example.com"_s};
  QString Text = u"dora@example.org"_s;
  const QString Title = Say("Add recipient", "Empfänger hinzufügen");
  const QString Desc = Say("Mail address of the recipient:", "Mailadresse des Empfängers:");
  WhenOpen(nullptr, [](QDialog* Dialog) { Save(Dialog, u"text-input"_s); });
  // The same History and Text are passed to all three text inputs.
  InputTextEx(CenterPos, Title, Desc, true, QString(), &History, false, Text);

  WhenOpen(nullptr, [](QDialog* Dialog) { Save(Dialog, u"text-input-long"_s); });
  InputTextEx(CenterPos, Title, LongDescription(), true, QString(), &History, false, Text);

  WhenOpen([](QDialog* Dialog) { Dialog->findChild<QComboBox*>(u"TextFeld"_s)->showPopup(); },
           [](QDialog* Dialog) {
             QRect Area = Dialog->frameGeometry();
             if (QWidget* Popup = QApplication::activePopupWidget())
               Area = Area.united(Popup->frameGeometry());
             Save(Dialog, u"text-input-history"_s, Area);
             if (QWidget* Popup = QApplication::activePopupWidget())
               Popup->close();
           });
  InputTextEx(CenterPos, Title, Desc, true, QString(), &History, false, Text);

  WhenOpen(
      [](QDialog* Dialog) {
        auto* Value = Dialog->findChild<QLineEdit*>(u"leValue"_s);
        // setText does not emit textEdited, so the signal is emitted by hand to make the dialog
        // react as if the value had been typed.
        Value->setText(u"E9"_s);
        Q_EMIT Value->textEdited(Value->text());
      },
      [](QDialog* Dialog) { Save(Dialog, u"char-table"_s); });
  // The table opens at a fixed screen point, not centred.
  SelectCharFromTable(QPoint(200, 100), QString());
}

void ShootHistoryEditor()
{
  TListEntries Entries;
  for (const char* Text : {"Daily documents", "Weekly photos", "Mail profiles", "Music library",
                           "Project Keldra", "Garden plans", "Letters 2024"})
    Entries.append({QString::fromLatin1(Text), QVariant()});
  int Index = -1;
  WhenOpen(
      [](QDialog* Dialog) {
        auto* List = Dialog->findChild<QListWidget*>(u"lbxStringList"_s);
        // Rows 1, 2 and 4 are selected; the Select flag then makes row 4 current without clearing
        // the other rows.
        for (const int Row : {1, 2, 4})
          List->item(Row)->setSelected(true);
        List->setCurrentRow(4, QItemSelectionModel::Select);
      },
      [](QDialog* Dialog) { Save(Dialog, u"history-editor"_s); });
  EditHistoryListEx(CenterPos, Say("Backup groups", "Sicherungsgruppen"),
                    Say("Groups in the order they are listed:", "Gruppen in der Reihenfolge der Liste:"),
                    Entries, true, true, Index);
}

void ShootStringList()
{
  QStringList Masks{u"*.tmp"_s, u"*.bak"_s, u"~*"_s, u"Thumbs.db"_s, u"my file*"_s, u"cache"_s};
  QString Text = u"~*"_s;
  TSelectOptions All;
  // Every listed option is switched on, so the editor shows all its controls at once.
  for (const TSelectOption Option : {soPrompt, soEdit, soOrder, soMulti, soDelAll})
    All.Include(Option);
  // One dialog object serves both Execute calls.
  TSelectFromListDialog Dialog;
  WhenOpen(nullptr, [](QDialog* Shown) { Save(Shown, u"string-list-editor"_s); });
  const QString Title = Say("Excluded files", "Ausgeschlossene Dateien");
  const QString Hint = Say("Masks may hold * and ?. A mask with a blank stays one entry.",
                           "Masken dürfen * und ? enthalten. Eine Maske mit Leerzeichen bleibt ein Eintrag.");
  Dialog.Execute(CenterPos, Title,
                 Say("Files matching one of these masks are left out:",
                     "Dateien, auf die eine dieser Masken passt, werden ausgelassen:"),
                 Hint, All, 0, tcNone, u"*.tmp,*.bak,~*"_s, Masks, Text, true, {});

  WhenOpen(nullptr, [](QDialog* Shown) { Save(Shown, u"string-list-editor-long"_s); });
  // The long description and a hint repeated three times push both text areas to their limits.
  Dialog.Execute(CenterPos, Title, LongDescription(), Hint + u' ' + Hint + u' ' + Hint, All, 0, tcNone,
                 u"*.tmp,*.bak,~*"_s, Masks, Text, true, {});

  WhenOpen(nullptr, [](QDialog* Shown) { Save(Shown, u"string-list-viewer"_s); });
  Dialog.Show(CenterPos, Say("Mail profiles", "Mailprofile"),
              Say("Profiles found on this computer:", "Auf diesem Computer gefundene Profile:"), QString(), 0,
              {u"default"_s, u"work"_s, u"archive 2019"_s, u"family"_s});
}

} // namespace

int main(int argc, char** argv)
{
  // The made-up home is removed when Temporary is destroyed as main returns, after every picture
  // has been taken.
  QTemporaryDir Temporary;
  Home = UseShotHome(Temporary.path());
  MakeHome();

  QApplication Application(argc, argv);
  // A nonzero code from Open ends the program before any dialog opens.
  if (const int Code = Shots.Open(argc, argv))
    return Code;
  const auto ShootAll = [] {
    ShootFolderBrowser();
    ShootFileList();
    ShootTextInput();
    ShootHistoryEditor();
    ShootStringList();
  };
  // The style every program starts with.
  ApplyStartStyle(false, QString());
  // Runs every shot once per style, before the language changes.
  Shots.InBothStyles(ShootAll);
  // The forms' own texts in German, in the light style.
  UseLanguage(u"de"_s, {QStringLiteral(KELDRA_LOCALE_DIR)});
  // The German round uses the light style only.
  ApplyDarkStyle(false);
  German = true;
  // The new Variant keeps the German pictures from overwriting the English ones.
  Shots.Variant = u"light-german"_s;
  ShootAll();
  // The result depends on the failures counted across all rounds.
  return Shots.ExitCode();
}
