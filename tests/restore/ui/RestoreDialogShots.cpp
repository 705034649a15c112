// Takes pictures of the filter dialog, the selection preview, the time
// comparison and the detail information dialog in the light and the dark
// style (in the light one only, and named de-*, when the language is
// German), and writes them as PNG files into the folder given as the only
// argument. Run it through screenshots.sh, which provides a virtual display.

#include "common/LangUtils.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/StyleUtils.h"
#include "restore/ui/DetailInfoDlg.h"
#include "restore/ui/PreviewDlg.h"
#include "restore/ui/TimeCompareDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using namespace Qt::StringLiterals;

// Temporary home folder made in main; ShootFilter writes its settings file there.
QString Home;
QString OutFolder;
// Prefix of every picture name: de, light or dark.
QString Variant;
// Counts pictures that could not be saved and dialogs that never opened; main turns any nonzero
// count into exit code 1.
int Failures = 0;

// Writes the part Area of the screen (with whatever pops up there) or the
// widget itself into <variant>-<Name>.png.
void Save(QWidget* Widget, const QString& Name, const QRect& Area = QRect())
{
  // For example OutFolder/dark-filter-or.png.
  const QString FileName = QDir(OutFolder).filePath(Variant + u'-' + Name + u".png"_s);
  // An empty Area grabs only the widget. Otherwise that rectangle of the screen is grabbed, so a
  // window open over the dialog, such as an error box, is in the picture too.
  QPixmap Picture = Area.isEmpty()
                        ? Widget->grab()
                        : Widget->screen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
  if (Picture.save(FileName)) {
    // Each saved path goes to stdout on a line of its own; a failed save is reported on stderr and
    // counted.
    std::printf("%s\n", qPrintable(FileName));
  } else {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    ++Failures;
  }
}

// Once the next modal dialog is open and has settled, Prepare arranges it,
// and a little later Shoot takes the picture and, unless it returns false,
// closes it.
void WhenOpen(std::function<void(QDialog*)> Prepare, std::function<bool(QDialog*)> Shoot)
{
  // The timer is started before the caller's blocking Execute, and the dialog's modal loop is what
  // runs it. The 600 ms give the dialog time to open and lay itself out before it is looked up.
  QTimer::singleShot(600, [Prepare = std::move(Prepare), Shoot = std::move(Shoot)] {
    // A QPointer, so the later step can tell whether the dialog has closed in the meantime.
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      std::fprintf(stderr, "no dialog opened\n");
      ++Failures;
      return;
    }
    if (Prepare)
      Prepare(Dialog);
    QTimer::singleShot(600, [Dialog, Shoot] {
      // Dialog is checked again after Shoot because Shoot may have closed it. A false return
      // leaves the dialog open for Shoot's own follow-up to close.
      if (Dialog && Shoot(Dialog) && Dialog)
        Dialog->done(mrCancel);
    });
  });
}

// The filter dialog: settings file with a history.
void ShootFilter()
{
  // A section FileFilter with three History entries and CRLF line ends; SetFilterDialogIni below
  // points the filter dialog at this file and section.
  const QString Ini = Home + u"/restore.ini"_s;
  QFile File(Ini);
  if (File.open(QIODevice::WriteOnly))
    File.write(
        "[FileFilter]\r\nHistory0=*.txt|*.doc|*.odt\r\nHistory1=+*.txt|!temp*.*\r\nHistory2=*.jpg|*.png\r\n");
  File.close();
  SetFilterDialogIni(Ini, u"FileFilter"_s);

  TTextFilter Filter(true, true);
  Filter.SetFilter(u"*.txt|*.doc|*.odt"_s);
  Filter.SetMode(fmInclude);
  WhenOpen(nullptr, [](QDialog* Dialog) {
    Save(Dialog, u"filter-or"_s);
    return true;
  });
  EditFileFilterCentered(u"Filter for filenames"_s, u"Restore files"_s, true, true, Filter);

  Filter.SetFilter(u"+*.txt|!temp*"_s);
  Filter.SetMode(fmExclude);
  WhenOpen(nullptr, [](QDialog* Dialog) {
    Save(Dialog, u"filter-and"_s);
    return true;
  });
  EditFileFilterCentered(u"Filter for filenames"_s, u"Restore files"_s, true, true, Filter);

  // From here on the text is a regular expression, pictured as filter-regex.
  Filter.SetRegular(true);
  Filter.SetFilter(u"^report-\\d{4}\\.(pdf|odt)$"_s);
  Filter.SetMode(fmInclude);
  WhenOpen(nullptr, [](QDialog* Dialog) {
    Save(Dialog, u"filter-regex"_s);
    return true;
  });
  EditFileFilterCentered(u"Filter for filenames"_s, u"Restore files"_s, true, true, Filter);

  // The rejected text: the error box over the dialog.
  WhenOpen(
      [](QDialog* Dialog) {
        // The unclosed parenthesis makes the expression invalid, so OK is refused and an error box
        // opens.
        Dialog->findChild<QComboBox*>(u"cbFilter"_s)->setEditText(u"report-(\\d{4}"_s);
        QPointer<QPushButton> OK = Dialog->findChild<QPushButton*>(u"OKBtn"_s);
        // The click is deferred to a zero timer so that Prepare returns before the error box
        // starts its own modal loop; the QPointer drops the click if the dialog has gone by then.
        QTimer::singleShot(0, [OK] {
          if (OK)
            OK->click();
        });
      },
      [](QDialog* Dialog) {
        // Shoot returns false, so the filter dialog stays open under the error box. A nested
        // WhenOpen then finds the box as the active modal widget and pictures box and dialog
        // together with a 10 px margin.
        QPointer<QDialog> Filter = Dialog;
        WhenOpen(nullptr, [Filter](QDialog* Box) {
          QRect Area = Box->frameGeometry();
          if (Filter)
            Area = Area.united(Filter->frameGeometry());
          Save(Box, u"filter-rejected"_s, Area.adjusted(-10, -10, 10, 10));
          if (Filter)
            QTimer::singleShot(0, Filter, [Filter] { Filter->done(mrCancel); });
          return true;
        });
        return false;
      });
  EditFileFilterCentered(u"Filter for filenames"_s, u"Restore files"_s, true, true, Filter);
  SetFilterDialogIni(QString(), QString());
}

// One tree serves both forms, and only the day of the times differs, so the created-times picture
// shows other dates. The folder counts 3, 2, 0, 0 and 2 match the file lines under each folder.
TPreviewRows PreviewLines(bool Created)
{
  const QString Day = Created ? u"02/03/2023"_s : u"14/05/2024"_s;
  return {
      {u"*./"_s, 3},
      {u" budget 2024.ods|%1 09:12:44|18.4 KB"_s.arg(Day), 0},
      {u" letter to the bank.odt|%1 16:03:10|42.0 KB"_s.arg(Day), 0},
      {u" notes.txt|%1 08:00:02|912 Bytes"_s.arg(Day), 0},
      {u"*./Photos 2024"_s, 2},
      {u" garden.jpg|%1 18:45:31|3.21 MB"_s.arg(Day), 0},
      {u" house.jpg|%1 18:46:02|2.87 MB"_s.arg(Day), 0},
      {u"*./Projects/empty"_s, 0},
      {u"#./Projects/cache"_s, 0},
      {u"*./Projects/Keldra"_s, 2},
      {u" readme.md|%1 11:20:00|2.1 KB"_s.arg(Day), 0},
      {u" schedule.xml|%1 11:21:13|4.4 KB"_s.arg(Day), 0},
  };
}

void ShootPreview()
{
  TShowFilePreview Preview;
  const QString Base = u"/media/backup/Keldra/Documents"_s;
  const QString Hint = u"7 files totaling 6.15 MB"_s;
  const char* Names[] = {"preview-all", "preview-selected", "preview-not-empty"};
  // Mode 0 to 2 is the index of the rgDirs radio button clicked before the picture, and Names
  // holds the picture name for each index.
  for (int Mode = 0; Mode < 3; ++Mode) {
    WhenOpen(
        [Mode](QDialog* Dialog) {
          Dialog->findChild<QGroupBox*>(u"rgDirs"_s)->findChildren<QRadioButton*>().at(Mode)->click();
        },
        [Name = QString::fromLatin1(Names[Mode])](QDialog* Dialog) {
          Save(Dialog, Name);
          return true;
        });
    Preview.Execute(u"Files selected for restore"_s, Base, Hint, TPreviewOptions(), PreviewLines(false));
  }
  TPreviewOptions Created;
  // Shows creation times, with PreviewLines(true) supplying the other dates.
  Created.Include(poShowCrTm);
  WhenOpen(
      [](QDialog* Dialog) {
        // A search for "jpg" is run before the picture so that a found row is current in it.
        Dialog->findChild<QLineEdit*>(u"edSearch"_s)->setText(u"jpg"_s);
        Dialog->findChild<QPushButton*>(u"btSearch"_s)->click();
      },
      [](QDialog* Dialog) {
        Save(Dialog, u"preview-created"_s);
        return true;
      });
  Preview.Execute(u"Files selected for restore"_s, Base, Hint, Created, PreviewLines(true));
}

// Names that would look alike or cut short as they are: a byte that is no
// UTF-8 (DecodeFileName), a line break, a trailing blank.
void ShootPreviewOfOddNames()
{
  TShowFilePreview Preview;
  const TPreviewRows Lines = {
      {u"*./Photos 2024"_s, 4},
      {u" caf"_s + QChar(0xDCE9) + u" menu.jpg|14/05/2024 18:45:31|3.21 MB"_s, 0},
      {u" caf"_s + QChar(0xDCE8) + u" menu.jpg|14/05/2024 18:46:02|2.87 MB"_s, 0},
      {u" new\nphoto.jpg|14/05/2024 18:47:12|1.02 MB"_s, 0},
      {u" "_s + QChar(0xDCFF) + QChar(0xDCFE) + u".bin|14/05/2024 18:48:40|12 Bytes"_s, 0},
  };
  // Only the plain picture is taken here: no button is clicked first.
  WhenOpen(nullptr, [](QDialog* Dialog) {
    Save(Dialog, u"preview-odd-names"_s);
    return true;
  });
  Preview.Execute(u"Files selected for restore"_s, u"/media/backup/Keldra/Documents"_s, u"4 files"_s,
                  TPreviewOptions(), Lines);
}

void ShootTimeCompare()
{
  TTimeCompareDialog Dialog;
  int Diff = 2;
  bool Dst = true;
  WhenOpen(nullptr, [](QDialog* Shown) {
    Save(Shown, u"time-compare"_s);
    return true;
  });
  // The three-argument Execute opens the short form.
  Dialog.Execute(QPoint(400, 200), Diff, Dst);
  int Mode = 2;
  WhenOpen(nullptr, [](QDialog* Shown) {
    Save(Shown, u"time-compare-full"_s);
    return true;
  });
  // The seven-argument form takes Mode 2 as the starting choice; with the fourth argument false
  // the rbTimeSize and rbSizeOnly buttons stay visible.
  Dialog.Execute(QPoint(400, 200), false, true, false, Mode, Diff, Dst);
}

void ShootDetails()
{
  const QStringList Errors{
      u"/home/user/Documents/budget 2024.ods: Access denied (0x0000000D)"_s,
      u"/home/user/Documents/Photos 2024/garden.jpg: No space left on device (0x0000001C)"_s,
      u"/home/user/Documents/notes.txt: Wrong password"_s,
  };
  // The same dialog is pictured twice: once as it opens and once after btDetails has shown the
  // list.
  for (const bool Expanded : {false, true}) {
    WhenOpen(
        [Expanded](QDialog* Dialog) {
          if (Expanded)
            Dialog->findChild<QPushButton*>(u"btDetails"_s)->click();
        },
        [Expanded](QDialog* Dialog) {
          Save(Dialog, Expanded ? u"detail-expanded"_s : u"detail-collapsed"_s);
          return true;
        });
    ShowDetailInfo(CenterPos, u"Restore files from backup"_s, u"14 files copied - 3 errors"_s, iiError,
                   Errors);
  }
}

} // namespace

int main(int argc, char** argv)
{
  // HOME and XDG_CONFIG_HOME point into a temporary folder before anything reads them, so every
  // setting read or written during the run stays in that folder and is removed with Temporary.
  QTemporaryDir Temporary;
  Home = Temporary.path() + u"/home"_s;
  QDir().mkpath(Home);
  setenv("HOME", qPrintable(Home), 1);
  setenv("XDG_CONFIG_HOME", qPrintable(Home + u"/.config"_s), 1);
  QApplication Application(argc, argv);
  // argc is checked only after QApplication is built, because QApplication takes its own options
  // out of argc and argv.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  OutFolder = QString::fromLocal8Bit(argv[1]);
  if (!QDir(OutFolder).mkpath(u"."_s)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  // The program's languages, as it sets them up.
  SetUpTranslation(Home + u"/.config/Keldra6"_s, u"Keldra.cfg"_s,
                   {u"KeldraRestore"_s, u"dialogs"_s, u"Units"_s});
  const bool German = LanguageCode == u"de";
  SetDarkStyleName(DarkStyleName);
  // With a German language only the light style is pictured, under the prefix de; otherwise each
  // dialog is pictured in light and then dark.
  for (const bool Dark : German ? QList<bool>{false} : QList<bool>{false, true}) {
    ApplyDarkStyle(Dark);
    Variant = German ? u"de"_s : QLatin1String(Dark ? "dark" : "light");
    ShootFilter();
    ShootPreview();
    ShootPreviewOfOddNames();
    ShootTimeCompare();
    ShootDetails();
  }
  // Any failed picture or dialog that never opened makes the exit code 1.
  return Failures == 0 ? 0 : 1;
}
