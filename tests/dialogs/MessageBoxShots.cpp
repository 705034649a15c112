// Takes pictures of message boxes in the light and the dark style and writes
// them as PNG files into the folder given as the only argument. Run it through
// screenshots.sh, which provides a virtual display.

#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

struct TShot
{
  const char* Name;
  TMsgDialogType DlgType;
  TMsgDlgBtn DefaultButton;
  const char* Hint;
};

const TShot Shots[] = {
    {"confirm", mdtConfirmYesNo, mbYes,
     "Save changes|The task file has been changed.\r\nSave the changes before closing?"},
    {"error", mdtError, mbYes, "Directory not found:\r\n/home/user/Backup/Documents!"},
    {"retry", mdtConfirmRetry, mbYes, "Volume \"Stick\" not found!\r\nPlease insert medium!"},
    {"hint", mdtCustom, mbYes, "Task name|The name under which the task is listed"},
};

// Shows one box, grabs it once it is painted and closes it.
bool TakeShot(const TShot& Shot, const QString& FileName)
{
  bool Saved = false;
  QTimer::singleShot(300, [&] {
    QPointer<QWidget> Box = QApplication::activeModalWidget();
    if (!Box)
      return;
    Saved = Box->grab().save(FileName);
    if (auto* Dialog = qobject_cast<QDialog*>(Box.data()))
      Dialog->done(mrCancel);
  });
  ShowMessageDialog(CenterPos, QString::fromUtf8(Shot.Hint), 0, Shot.DlgType, Shot.DefaultButton, dmPrimary);
  return Saved;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication Application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const QDir Folder(QString::fromLocal8Bit(argv[1]));
  if (!Folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  SetDarkStyleName(DarkStyleName);
  int Failures = 0;
  for (const bool Dark : {false, true}) {
    ApplyDarkStyle(Dark);
    for (const TShot& Shot : Shots) {
      const QString FileName = Folder.filePath(
          QStringLiteral("%1-%2.png").arg(QLatin1String(Dark ? "dark" : "light"), QLatin1String(Shot.Name)));
      if (TakeShot(Shot, FileName)) {
        std::printf("%s\n", qPrintable(FileName));
      } else {
        std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
        ++Failures;
      }
    }
  }
  return Failures == 0 ? 0 : 1;
}
