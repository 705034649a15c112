// Takes pictures of the number edits, the range error box, the check-box
// combo and group box, the history combo and menu and the placeholder picker
// in the light and the dark style (the error box and the picker also in
// German), and writes them as PNG files into the
// folder given as the only argument. Run it through screenshots.sh, which
// provides a virtual display.

#include "common/Translate.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/HListBox.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/StyleUtils.h"
#include "tests/dialogs/ShotSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// Builds small panels of the custom controls, shows them, lets them paint, and saves either each
// widget's own rendering or a screen grab around it and its pop-ups. Dialogs with their own modal
// loop (the range error box and the placeholder picker) are shot from a single-shot timer that
// fires inside that loop, finds the dialog as the active modal widget and closes it with done(2).
// Shots turns names into file names, records each result through Report and supplies the exit
// code; main calls Open on it before any shot.
TShots Shots;

// Runs a local event loop instead of sleeping, so painting, layout and pending timers are
// processed during the pause.
void Wait(int Milliseconds)
{
  QEventLoop Loop;
  QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
  Loop.exec();
}

// The widget as it paints itself.
void Shoot(QWidget& Widget, const char* Name)
{
  Wait(200);
  Shots.Save(Widget, Shots.FileName(QLatin1String(Name)));
}

// The screen area around the given windows, pop-ups included.
void ShootScreen(const QList<QWidget*>& Windows, const char* Name)
{
  // Waits longer than Shoot so pop-ups have time to appear before the grab.
  Wait(300);
  QRect Area;
  for (const QWidget* Window : Windows)
    Area |= Window->frameGeometry();
  // Widens the union of the frames by 8 pixels on each side; for example, one 300x200 frame at
  // (40,40) is grabbed as 316x216 from (32,32).
  Area.adjust(-8, -8, 8, 8);
  const QString FileName = Shots.FileName(QLatin1String(Name));
  // Window id 0 grabs from the whole desktop, so separate pop-up windows inside the area are
  // included.
  const QPixmap Picture =
      QGuiApplication::primaryScreen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height());
  Shots.Report(Picture.save(FileName), FileName);
}

QWidget* WithUpDown(TNumberEdit* Edit)
{
  auto* Box = new QWidget;
  Edit->setParent(Box);
  // Wide enough for six zeros in the edit's font plus its minimum width, so a value like 3599
  // fits.
  Edit->setGeometry(
      0, 0, Edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + Edit->minimumSizeHint().width(),
      Edit->sizeHint().height());
  auto* UpDown = new TNumUpDown(Box);
  UpDown->SetAssociate(Edit);
  // The box holds the edit and the up-down side by side, with no layout to size it.
  Box->setFixedSize(Edit->width() + UpDown->width(), Edit->height());
  return Box;
}

TNumberEdit* NumberEdit(TNumMode Mode, int Bits, bool Bytes, int Group, std::int64_t Value)
{
  auto* Edit = new TNumberEdit;
  Edit->SetNumMode(Mode);
  Edit->SetBits(Bits);
  Edit->SetBytes(Bytes);
  Edit->SetGroupDigits(Group);
  Edit->SetValue(Value);
  return Edit;
}

void ShootNumbers()
{
  QWidget Panel;
  Panel.setWindowTitle(QStringLiteral("Number edits"));
  auto* Layout = new QFormLayout(&Panel);
  Layout->addRow(QStringLiteral("Decimal, digits grouped:"), NumberEdit(nmDecimal, 32, false, 3, 1234567));
  Layout->addRow(QStringLiteral("Hexadecimal, 32 bits:"), NumberEdit(nmHex, 32, false, 0, 0xBEEF));
  Layout->addRow(QStringLiteral("Hexadecimal bytes:"), NumberEdit(nmHex, 32, true, 0, 511));
  Layout->addRow(QStringLiteral("Decimal bytes, 16 bits:"), NumberEdit(nmDecimal, 16, true, 0, 511));
  Layout->addRow(QStringLiteral("Binary, 8 bits:"), NumberEdit(nmBin, 8, false, 0, 5));
  auto* Seconds = new TRangeEdit;
  Seconds->SetRange(1, 3599);
  Seconds->SetValue(3598);
  Layout->addRow(QStringLiteral("Random delay (1 .. 3599 s):"), WithUpDown(Seconds));
  Panel.move(40, 40);
  Panel.show();
  Shoot(Panel, "numbers");
}

void ShootRangeError()
{
  QWidget Form;
  Form.setWindowTitle(QStringLiteral("Mail settings"));
  auto* Layout = new QFormLayout(&Form);
  auto* Port = new TRangeEdit;
  Port->SetRange(1, 65535);
  Port->SetValue(25);
  Layout->addRow(QStringLiteral("Port:"), Port);
  auto* Server = new QLineEdit(QStringLiteral("mail.example.org"));
  Layout->addRow(QStringLiteral("Server:"), Server);
  Form.move(40, 40);
  Form.show();
  Form.activateWindow();
  Wait(200);
  Port->setFocus();
  // 70000 is above the range of 1 to 65535.
  Port->setText(QStringLiteral("70000"));
  // The timer is armed before the focus leaves Port, since the error box then runs its own loop
  // and the timer has to fire inside it.
  QTimer::singleShot(400, [&] {
    // QPointer, so the check still works if the box has already closed itself.
    QPointer<QWidget> Box = QApplication::activeModalWidget();
    if (!Box) {
      Shots.Report(false, QStringLiteral("range-error"));
      return;
    }
    ShootScreen({&Form, Box}, "range-error");
    if (auto* Dialog = qobject_cast<QDialog*>(Box.data()))
      Dialog->done(2);
  });
  Server->setFocus(Qt::TabFocusReason);
  // Long enough for the 400 ms timer plus the 300 ms wait inside ShootScreen.
  Wait(1200);
}

TCheckComboBox* Weekdays(const QString& Caption)
{
  auto* Box = new TCheckComboBox;
  const char* Days[] = {"Monday|Mo", "Tuesday|Tu",  "Wednesday|We", "Thursday|Th",
                        "Friday|Fr", "Saturday|Sa", "Sunday|Su"};
  for (const char* Day : Days)
    Box->AddChecked(QLatin1String(Day), false);
  Box->SetSelected(0b10101);
  Box->SetHintPrefix(QStringLiteral("Days: "));
  Box->SetCaption(Caption);
  Box->setMinimumWidth(220);
  return Box;
}

void ShootCheckCombo()
{
  QWidget Panel;
  Panel.setWindowTitle(QStringLiteral("Check-box combo"));
  auto* Layout = new QFormLayout(&Panel);
  // Kept so the first combo can be focused and opened.
  TCheckComboBox* Days = Weekdays({});
  Layout->addRow(QStringLiteral("On these days (focused):"), Days);
  Layout->addRow(QStringLiteral("On these days:"), Weekdays({}));
  Layout->addRow(QStringLiteral("With a caption:"), Weekdays(QStringLiteral("Days of the week")));
  Panel.move(40, 40);
  Panel.show();
  Panel.activateWindow();
  Wait(200);
  Days->setFocus();
  Shoot(Panel, "check-combo");
  Days->showPopup();
  // Highlights row 3 so the open list shows a current item.
  Days->view()->setCurrentIndex(Days->model()->index(3, 0));
  // The list's window is the separate pop-up, so it is added to the grabbed area.
  ShootScreen({&Panel, Days->view()->window()}, "check-combo-open");
  Days->hidePopup();
}

void ShootGroupBoxes()
{
  QWidget Panel;
  Panel.setWindowTitle(QStringLiteral("Check group boxes"));
  auto* Layout = new QHBoxLayout(&Panel);
  // One checked and one unchecked box, side by side.
  for (const bool On : {true, false}) {
    auto* Group =
        new TCheckGroupBox(On ? QStringLiteral("Repeat the task") : QStringLiteral("Stop the task"));
    auto* Inner = new QFormLayout(Group);
    auto* Every = new TRangeEdit;
    Every->SetRange(1, 99);
    Every->SetValue(On ? 15 : 2);
    Inner->addRow(On ? QStringLiteral("Every (minutes):") : QStringLiteral("After (hours):"), Every);
    Inner->addRow(new QCheckBox(QStringLiteral("Until the end of the day")));
    Group->setChecked(On);
    Layout->addWidget(Group);
  }
  Panel.move(40, 40);
  Panel.show();
  Shoot(Panel, "group-box");
}

void ShootHistory()
{
  QWidget Panel;
  Panel.setWindowTitle(QStringLiteral("History combo"));
  auto* Layout = new QFormLayout(&Panel);
  auto* Box = new THistoryCombo;
  Box->SetMaxItems(15);
  Box->AssignList({QStringLiteral("backup@example.org"), QStringLiteral("admin@example.org"),
                   QStringLiteral("Reports <reports@example.org>"), QStringLiteral("me@home.example")});
  Box->setEditText(QStringLiteral("backup@example.org"));
  Box->setMinimumWidth(260);
  Layout->addRow(QStringLiteral("Send reports to:"), Box);
  Panel.move(40, 40);
  Panel.show();
  Panel.activateWindow();
  Wait(200);
  Box->showPopup();
  // The history list is shot while open; hidePopup restores the panel before the menu part.
  ShootScreen({&Panel, Box->view()->window()}, "history-combo-open");
  Box->hidePopup();

  QMenu Menu;
  Menu.addAction(QStringLiteral("Open task..."));
  Menu.addAction(QStringLiteral("Save task"));
  THistoryList Recent;
  Recent.SetMaxLen(20);
  Recent.SetRadioMenu(true);
  Recent.SetMenu(&Menu);
  // Sixteen entries stay under the maximum length of 20.
  for (int I = 16; I >= 1; --I)
    Recent.AddString(QStringLiteral("/home/user/Tasks/Backup %1.buj").arg(I));
  Recent.SelectMenuItem(QStringLiteral("/home/user/Tasks/Backup 3.buj"));
  // popup does not block, so the grab happens while the menu is shown.
  Menu.popup(QPoint(40, 40));
  ShootScreen({&Menu}, "history-menu");
  Menu.hide();
}

void ShootPicker()
{
  // Armed before SelectPlaceholder, because that call does not return until the dialog closes.
  QTimer::singleShot(300, [] {
    auto* Form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Form) {
      Shots.Report(false, QStringLiteral("picker"));
      return;
    }
    Shoot(*Form, "picker-date");
    const auto Choose = [Form](const char* Page, int Item) {
      // Finds the group box by object name and clicks its radio button at index Item; a wrong name
      // or index fails here.
      Form->findChild<QGroupBox*>(QLatin1String(Page))->findChildren<QRadioButton*>().at(Item)->click();
    };
    Choose("DaPlaceHolderRG", 12);
    Choose("TmPlaceHolderRG", 4);
    // Changes the number field next to the choices before the second shot.
    Form->findChild<TRangeEdit*>(QStringLiteral("reCycle"))->SetValue(4);
    Shoot(*Form, "picker-time");
    Form->done(2);
  });
  SelectPlaceholder(QPoint(60, 60), ptTime, {});

  // The mail page names the action; a long one is shortened in the title.
  QTimer::singleShot(300, [] {
    if (auto* Form = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      Shoot(*Form, "picker-mail-long");
      Form->done(2);
    } else {
      Shots.Report(false, QStringLiteral("picker-mail-long"));
    }
  });
  SelectPlaceholder(
      QPoint(60, 60), ptMail,
      QStringLiteral("Report after the backup of the documents, the photos and the mail profiles "
                     "of every user of this computer"));
}

} // namespace

int main(int argc, char** argv)
{
  QApplication Application(argc, argv);
  if (const int Code = Shots.Open(argc, argv))
    return Code;
  // The style every program starts with.
  ApplyStartStyle(false, QString());
  // The lambda runs once for each style, so every shot exists in both variants.
  Shots.InBothStyles([] {
    ShootNumbers();
    ShootRangeError();
    ShootCheckCombo();
    ShootGroupBoxes();
    ShootHistory();
    ShootPicker();
  });
  // The texts of the controls themselves in German, in the light style.
  UseLanguage(QStringLiteral("de"), {QStringLiteral(KELDRA_LOCALE_DIR)});
  // Back to the light style, with Variant set so the German shots get their own file names.
  ApplyDarkStyle(false);
  Shots.Variant = QStringLiteral("light-german");
  ShootRangeError();
  ShootPicker();
  return Shots.ExitCode();
}
