// Takes pictures of KeldraMail's main window with a made-up Thunderbird
// profile: its four pages, the choice of a profile, the move of the mail
// folder (its question, the folder, a refusal), the question before a
// restore, the status window while the main program runs and the question
// of a close meanwhile, the progress of a move that copies and what its stop
// says, the start after a killed move while it takes the copy back, and the
// first start, which asks for the backup folder and names the only profile.
// Arguments: the output folder, the variant's name (the pictures' prefix)
// and the program's own options (/dark, /lang:de). Run it through
// screenshots.sh, which provides a virtual display and the stand-in main
// program.

#include "dialogs/Prgrss.h"
#include "dialogs/TKeldraDialog.h"
#include "mailbackup/core/MailMove.h"
#include "mailbackup/ui/MailMain.h"
#include "mailbackup/ui/MailProgram.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>

using MailBackup::TMainForm;

namespace {

using namespace Qt::StringLiterals;

QString OutFolder;
QString Variant;
int Failures = 0;

void Save(const QPixmap& Picture, const QString& Name)
{
  const QString FileName = QDir(OutFolder).filePath(Variant + u'-' + Name + u".png"_s);
  if (Picture.save(FileName)) {
    std::printf("%s\n", qPrintable(FileName));
  } else {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    ++Failures;
  }
}

void Settle(int Milliseconds = 300)
{
  QElapsedTimer Timer;
  Timer.start();
  while (Timer.elapsed() < Milliseconds)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void WriteFile(const QString& FileName, const QByteArray& Data)
{
  QDir().mkpath(QFileInfo(FileName).path());
  QFile File(FileName);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Data) != Data.size())
    std::fprintf(stderr, "cannot write %s\n", qPrintable(FileName));
}

QByteArray Utf16(const QString& Text)
{
  QByteArray Bytes("\xFF\xFE", 2);
  for (const QChar Ch : Text) {
    Bytes.append(char(Ch.unicode() & 0xFF));
    Bytes.append(char(Ch.unicode() >> 8));
  }
  return Bytes;
}

// When the next modal dialog shows: settles, takes the whole screen under
// Name, then closes it with Result.
void ShootNextDialog(const QString& Name, int Result)
{
  auto Poll = std::make_shared<std::function<void(int)>>();
  *Poll = [Name, Result, Weak = std::weak_ptr<std::function<void(int)>>(Poll)](int Left) {
    auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog || !Dialog->isVisible()) {
      if (Left > 0)
        if (auto Self = Weak.lock())
          QTimer::singleShot(20, [Self, Left] { (*Self)(Left - 1); });
      return;
    }
    Settle(300);
    Save(Dialog->screen()->grabWindow(0), Name);
    Dialog->done(Result);
  };
  QTimer::singleShot(0, [Poll] { (*Poll)(250); });
}

// One dialog after the other as they open: each is taken under its name
// (none without one) once it has settled, then Act answers it (and may
// open the next).
struct TShot
{
  QString Name;
  std::function<void(QDialog*)> Act;
};

void ShootDialogs(QList<TShot> Shots, QDialog* Previous = nullptr, int Left = 250)
{
  if (Shots.isEmpty())
    return;
  auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  if (!Dialog || !Dialog->isVisible() || Dialog == Previous) {
    if (Left > 0)
      QTimer::singleShot(20, [Shots, Previous, Left] { ShootDialogs(Shots, Previous, Left - 1); });
    else
      ++Failures;
    return;
  }
  Settle(300);
  const TShot Shot = Shots.takeFirst();
  if (!Shot.Name.isEmpty())
    Save(Dialog->screen()->grabWindow(0), Shot.Name);
  QTimer::singleShot(0, [Shots, Dialog] { ShootDialogs(Shots, Dialog); });
  Shot.Act(Dialog);
}

// Answers a dialog with Result.
std::function<void(QDialog*)> Answer(int Result)
{
  return [Result](QDialog* Dialog) { Dialog->done(Result); };
}

// Chooses Folder in the folder dialog.
std::function<void(QDialog*)> ChooseFolder(const QString& Folder)
{
  return [Folder](QDialog* Dialog) {
    Dialog->findChild<QComboBox*>(u"cbxSelectedDir"_s)->setEditText(Folder);
    Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click();
  };
}

// A move across file systems killed once its copy was whole, before
// Thunderbird followed; the next start takes the copy back, and its window
// shows that while it works.
void ShootKilledMoveStart(const QString& Tb, const QStringList& Options)
{
  const QString Profile = Tb + u"Profiles/x7k2m9qd.default-release"_s;
  WriteFile(Profile + u"/global-messages-db.sqlite"_s, QByteArray(400 << 20, 'g'));
  QTemporaryDir Other(u"/dev/shm/keldra-shots-XXXXXX"_s);
  {
    TMailFolderMove Move(u"default-release"_s, Profile, Other.path(), Tb + MoveRecordName());
    if (Move.Check() != 0 || Move.Begin() != 0 || Move.Transfer() != 0) {
      std::fprintf(stderr, "no killed move to show\n");
      ++Failures;
      return;
    }
  }
  bool Shot = false;
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (!Shot && Window->inherits("TStatusWindow") && Window->isVisible()) {
        Shot = true;
        Settle(400);
        Save(Window->screen()->grabWindow(0), u"killed-move-start"_s);
      }
  });
  Watch.start(20);
  // The copy is compared whole before it goes: its message may take a while.
  ShootDialogs({{u"killed-move-said"_s, Answer(mrOk)}}, nullptr, 3000);
  const std::unique_ptr<TMainForm> Again =
      StartMailWindow(PrepareProgram(MailProgramRules(), Options, false));
  Settle();
  Watch.stop();
  if (!Shot)
    ++Failures;
  Again->close();
  QFile::remove(Profile + u"/global-messages-db.sqlite"_s);
}

} // namespace

int main(int argc, char** argv)
{
  QApplication App(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER VARIANT [OPTIONS...]\n", argv[0]);
    return 2;
  }
  OutFolder = QString::fromLocal8Bit(argv[1]);
  Variant = QString::fromLocal8Bit(argv[2]);
  QStringList Options;
  for (int Index = 3; Index < argc; ++Index)
    Options << QString::fromLocal8Bit(argv[Index]);

  // A home of its own with three profiles, the chosen one stored; its name
  // is short, so that the third profile's folder has a short path.
  QTemporaryDir Home(QDir::tempPath() + u"/kmXXXXXX"_s);
  const QString H = Home.path();
  qputenv("HOME", H.toUtf8());
  qputenv("XDG_CONFIG_HOME", (H + u"/config"_s).toUtf8());
  qputenv("XDG_DATA_HOME", (H + u"/data"_s).toUtf8());
  qputenv("XDG_STATE_HOME", (H + u"/state"_s).toUtf8());
  qputenv("KELDRA_STANDIN_RECORD", (H + u"/record"_s).toUtf8());
  qputenv("KELDRA_STANDIN_SLEEP_MS", "4000");
  qputenv("KELDRA_UNIT_MANAGER", (u"record:"_s + H + u"/units"_s).toUtf8());
  const QString Tb = H + u"/.thunderbird/"_s;
  for (const char* Profile : {"Profiles/x7k2m9qd.default-release", "Profiles/b3h1c8vz.Archive 2023"}) {
    WriteFile(Tb + QString::fromLatin1(Profile) + u"/prefs.js"_s, "user_pref(\"a\", 1);\n");
    WriteFile(Tb + QString::fromLatin1(Profile) + u"/Mail/Local Folders/Inbox"_s, "From - x\r\n");
  }
  WriteFile(H + u"/M/prefs.js"_s, "user_pref(\"a\", 1);\n");
  WriteFile(Tb + u"profiles.ini"_s, "[Profile0]\nName=default-release\nIsRelative=1\n"
                                    "Path=Profiles/x7k2m9qd.default-release\nDefault=1\n\n"
                                    "[Profile1]\nName=Archive 2023\nIsRelative=1\n"
                                    "Path=Profiles/b3h1c8vz.Archive 2023\n\n"
                                    "[Profile2]\nName=Short\nIsRelative=0\nPath=" +
                                        (H + u"/M"_s).toUtf8() + "\n");
  WriteFile(
      H + u"/config/Keldra6/KeldraMail.ini"_s,
      Utf16(
          u"[Config]\r\nBackupDirectory=/media/ann/BACKUP/Mail/%year%\r\nMailProfile=default-release\r\n"_s));
  QDir().mkpath(H + u"/Documents"_s);

  const std::unique_ptr<TMainForm> Form = StartMailWindow(PrepareProgram(MailProgramRules(), Options, false));
  Settle(600);
  auto* Pages = Form->findChild<QTabWidget*>(u"pcOptions"_s);
  const char* PageNames[] = {"main-settings", "main-options", "main-status", "main-selections"};
  for (int Page = 0; Page < Pages->count(); ++Page) {
    Pages->setCurrentIndex(Page);
    Settle();
    Save(Form->grab(), QString::fromLatin1(PageNames[Page]));
  }
  Pages->setCurrentIndex(0);

  ShootNextDialog(u"profile-choice"_s, mrCancel);
  Form->findChild<QToolButton*>(u"bbProfile"_s)->click();
  Settle();

  // The move: its question, the choice of the folder, and the refusal of
  // a folder that holds the user's files.
  WriteFile(H + u"/Documents/Letters/to-ann.odt"_s, "the user's");
  ShootDialogs({{u"move-question"_s, Answer(mrYes)},
                {u"move-folder"_s,
                 [H](QDialog* Dialog) {
                   // A new folder typed in the path box is taken too.
                   Dialog->findChild<QComboBox*>(u"cbxSelectedDir"_s)->setEditText(H + u"/Mail/2024"_s);
                   Settle();
                   Save(Dialog->screen()->grabWindow(0), u"move-folder-new"_s);
                   ChooseFolder(H + u"/Documents/Letters"_s)(Dialog);
                 }},
                {u"move-refused"_s, Answer(mrOk)}});
  Form->findChild<QPushButton*>(u"bbMove"_s)->click();
  Settle();

  // The restore of a backup in another folder: its question.
  const QString Backup = H + u"/Backup"_s;
  const QString Copy = Backup + H + u"/.thunderbird/Profiles/x7k2m9qd.default-release"_s;
  WriteFile(Copy + u"/prefs.js"_s, "user_pref(\"a\", 1);\n");
  WriteFile(Backup + u"/bu-profiles.ini"_s,
            "[default-release]\nPath=" + Tb.toUtf8() + "Profiles/x7k2m9qd.default-release\n");
  auto* BackupField = Form->findChild<QLineEdit*>(u"leBackupDir"_s);
  const QString Shown = BackupField->text();
  BackupField->selectAll();
  BackupField->insert(Backup);
  ShootDialogs({{u"restore-question"_s, Answer(mrCancel)}});
  Form->findChild<QPushButton*>(u"bbRestore"_s)->click();
  Settle();
  // The same of a profile whose folder has a short path, restored: the
  // whole question, then what the end says.
  const QString ShortCopy = Backup + H + u"/M"_s;
  WriteFile(ShortCopy + u"/prefs.js"_s, "user_pref(\"a\", 1);\n");
  WriteFile(Backup + u"/bu-profiles.ini"_s, "[Short]\nPath=" + (H + u"/M"_s).toUtf8() + "\n");
  Form->Runner().SetProfile(u"Short"_s);
  qputenv("KELDRA_STANDIN_SLEEP_MS", "0");
  ShootDialogs({{u"restore-question-short"_s,
                 [](QDialog* Dialog) { Dialog->findChild<QPushButton*>(u"btChoice1"_s)->click(); }},
                {u"restore-done"_s, Answer(mrOk)}});
  Form->findChild<QPushButton*>(u"bbRestore"_s)->click();
  Settle();
  qputenv("KELDRA_STANDIN_SLEEP_MS", "4000");
  Form->Runner().SetProfile(u"default-release"_s);
  BackupField->selectAll();
  BackupField->insert(Shown);

  // The move of a large profile to another file system: the status window
  // shows how far the copy is, and its Stop takes the copy back.
  const QString Large = Tb + u"Profiles/x7k2m9qd.default-release/global-messages-db.sqlite"_s;
  WriteFile(Large, QByteArray(400 << 20, 'g'));
  QTemporaryDir Other(u"/dev/shm/keldra-shots-XXXXXX"_s);
  bool Shot = false;
  QTimer Watch;
  QObject::connect(&Watch, &QTimer::timeout, [&] {
    for (QWidget* Window : QApplication::topLevelWidgets()) {
      auto* Bar = Window->findChild<TNewProgressBar*>(u"ProgressBar"_s);
      if (Shot || !Window->inherits("TStatusWindow") || !Window->isVisible() || !Bar ||
          Bar->Position() * 10 < Bar->Max() * 3)
        continue;
      Shot = true;
      Save(Form->screen()->grabWindow(0), u"move-progress"_s);
      ShootDialogs({{u"move-stopped"_s, Answer(mrOk)}});
      Window->findChild<QPushButton*>(u"btnCancel"_s)->click();
    }
  });
  Watch.start(20);
  ShootDialogs({{QString(), Answer(mrYes)}, {QString(), ChooseFolder(Other.path())}});
  Form->findChild<QPushButton*>(u"bbMove"_s)->click();
  Watch.stop();
  if (!Shot)
    ++Failures;
  Settle();
  QFile::remove(Large);

  // The backup runs for a while: the status window shows, the window's
  // actions and its mail settings (on the options page) wait.
  Pages->setCurrentIndex(1);
  QWidget* Status = nullptr;
  QTimer::singleShot(0, [&] {
    QElapsedTimer Timer;
    Timer.start();
    while (!Status && Timer.elapsed() < 3000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->inherits("TStatusWindow") && Window->isVisible())
          Status = Window;
    }
    Settle(600);
    if (Status)
      Save(Form->screen()->grabWindow(0), u"status-run"_s);
    else
      ++Failures;
    // Closing now asks whether to stop the run; No goes on.
    ShootDialogs({{u"close-during-run"_s, Answer(mrNo)}});
    Form->close();
  });
  Form->findChild<QPushButton*>(u"bbBackup"_s)->click();
  Settle();
  Form->close();

  ShootKilledMoveStart(Tb, Options);

  // A first start: no backup folder yet, so the folder dialog asks for one;
  // then the only profile is taken, and named.
  QFile::remove(H + u"/config/Keldra6/KeldraMail.ini"_s);
  WriteFile(Tb + u"profiles.ini"_s, "[Profile0]\nName=default-release\nIsRelative=1\n"
                                    "Path=Profiles/x7k2m9qd.default-release\nDefault=1\n");
  ShootDialogs({{u"first-start"_s, Answer(mrOk)}, {u"first-start-profile"_s, Answer(mrOk)}});
  const std::unique_ptr<TMainForm> First = StartMailWindow(PrepareProgram(MailProgramRules(), Options, false));
  Settle();
  return Failures == 0 ? 0 : 1;
}
