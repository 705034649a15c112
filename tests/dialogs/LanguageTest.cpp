// The language switch end to end: this program starts with LANGUAGE=de and
// sets up its translation as every program does; it finds the German
// catalog of the shared dialogs in the build tree (<program folder>/../locale)
// and the dialogs speak German, fit their texts and answer to German
// mnemonics.

#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "dialogs/CharTableDlg.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/FindDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/InputString.h"
#include "dialogs/PhDlg.h"
#include "dialogs/ProgramStart.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowFilesDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "engine/TextFilter.h"
#include "tests/support/WindowChecks.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

void WhenOpen(const std::function<void(QDialog*)>& Act)
{
  QTimer::singleShot(0, [Act] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      QFAIL("no dialog opened");
      return;
    }
    QVERIFY(QTest::qWaitForWindowActive(Dialog));
    Act(Dialog);
    if (Dialog && Dialog->isVisible())
      Dialog->done(-99);
  });
}

// The visible buttons' texts, left to right.
QStringList ButtonTexts(const QWidget* Dialog)
{
  QList<QPushButton*> Buttons;
  for (QPushButton* Button : Dialog->findChildren<QPushButton*>())
    if (Button->isVisible())
      Buttons << Button;
  std::sort(Buttons.begin(), Buttons.end(), [Dialog](const QPushButton* A, const QPushButton* B) {
    return A->mapTo(Dialog, QPoint()).x() < B->mapTo(Dialog, QPoint()).x();
  });
  QStringList Texts;
  for (const QPushButton* Button : Buttons)
    Texts << Button->text();
  return Texts;
}

// The texts of Window a user reads: its title, and those of its visible
// buttons, labels and group boxes.
QStringList ShownTexts(const QWidget* Window)
{
  QStringList Texts{Window->windowTitle()};
  for (const QWidget* Widget : Window->findChildren<QWidget*>()) {
    if (!Widget->isVisibleTo(Window))
      continue;
    if (const auto* Button = qobject_cast<const QAbstractButton*>(Widget))
      Texts << Button->text();
    else if (const auto* Label = qobject_cast<const QLabel*>(Widget))
      Texts << Label->text();
    else if (const auto* Group = qobject_cast<const QGroupBox*>(Widget))
      Texts << Group->title();
  }
  return Texts;
}

// The mnemonics that appear more than once among Texts.
QStringList DoubleMnemonics(const QStringList& Texts)
{
  QStringList Seen, Doubles;
  for (const QString& Text : Texts) {
    const qsizetype Amp = Text.indexOf(u'&');
    if (Amp < 0 || Amp + 1 >= Text.size() || Text[Amp + 1] == u'&')
      continue;
    const QString Key = Text.mid(Amp + 1, 1).toLower();
    if (Seen.contains(Key))
      Doubles << Key + u" in \""_s + Text + u'"';
    Seen << Key;
  }
  return Doubles;
}

} // namespace

class TLanguageTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void messageBoxes();
  void forms();
  void moreForms_data();
  void moreForms();
  void qtFileDialog();
};

void TLanguageTest::initTestCase()
{
  QCOMPARE(qgetenv("LANGUAGE"), QByteArray("de"));
  SetUpTranslation(u"Keldra6"_s, QString(), {u"dialogs"_s});
  QCOMPARE(LanguageCode, u"de"_s);
  qputenv("KELDRA_NONINTERACTIVE", "0");
}

void TLanguageTest::messageBoxes()
{
  QStringList Texts, Faults;
  QString Title;
  WhenOpen([&](QDialog* Box) {
    Title = Box->windowTitle();
    Texts = ButtonTexts(Box);
    Faults = WindowGeometryFaults(Box);
    // The German mnemonic of "No".
    QTest::keyClick(Box->focusWidget(), Qt::Key_N, Qt::AltModifier);
    (void)QTest::qWaitFor([Box] { return !Box->isVisible(); }, 2000);
  });
  QCOMPARE(ConfirmYesNoDialog(CenterPos, u"Speichern?"_s, mbYes, dmActiveForm), int(mrNo));
  QCOMPARE(Title, u"Bestätigen"_s);
  QCOMPARE(Texts, QStringList({u"&Ja"_s, u"&Nein"_s, u"Abbrechen"_s}));
  QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));

  // "&Wiederholen" is wider than the designed button: the button grows.
  WhenOpen([&](QDialog* Box) {
    Texts = ButtonTexts(Box);
    Faults = WindowGeometryFaults(Box);
    QTest::keyClick(Box->focusWidget(), Qt::Key_Return);
  });
  QVERIFY(RetryDialog(u"Datenträger einlegen"_s));
  QCOMPARE(Texts, QStringList({u"&Wiederholen"_s, u"Abbrechen"_s}));
  QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));

  // An unattended run logs the German title as well.
  QStringList Logged;
  SetNonInteractiveLog([&Logged](const QString& Text) { Logged << Text; });
  qputenv("KELDRA_NONINTERACTIVE", "1");
  ErrorDialog(u"Datei fehlt"_s);
  qputenv("KELDRA_NONINTERACTIVE", "0");
  SetNonInteractiveLog({});
  QCOMPARE(Logged, QStringList{u"Fehler: Datei fehlt"_s});
}

void TLanguageTest::forms()
{
  QStringList Texts, Faults;
  QString Label, Group;
  WhenOpen([&](QDialog* Form) {
    Texts = ButtonTexts(Form);
    Label = Form->findChild<QLabel*>(u"lblPwd"_s)->text();
    Group = Form->findChild<QGroupBox*>(u"gbEncrypt"_s)->title();
    Faults = WindowGeometryFaults(Form);
    // Alt+B skips ("Ü&berspringen").
    QTest::keyClick(Form->focusWidget(), Qt::Key_B, Qt::AltModifier);
    (void)QTest::qWaitFor([Form] { return !Form->isVisible(); }, 2000);
  });
  QString Pwd;
  std::int32_t EncMode = 0;
  QCOMPARE(
      AskPassword(CenterPos, u"Wiederherstellen"_s, u"Kennwort für daten.gze"_s, true, true, Pwd, EncMode),
      int(mrYes));
  QCOMPARE(Texts, QStringList({u"&OK"_s, u"Ü&berspringen"_s, u"&Abbrechen"_s}));
  QCOMPARE(Label, u"&Kennwort:"_s);
  QCOMPARE(Group, u"AES-Verschlüsselungstiefe:"_s);
  QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));

  // The input box without a title of the caller's.
  QString Title;
  WhenOpen([&](QDialog* Form) {
    Title = Form->windowTitle();
    Form->done(mrCancel);
  });
  QString Text;
  EditString(CenterPos, QString(), u"Name:"_s, Text);
  QCOMPARE(Title, u"Text bearbeiten"_s);
}

void TLanguageTest::moreForms_data()
{
  QTest::addColumn<QString>("Kind");
  QTest::addColumn<QString>("Expected"); // one German text of the form
  QTest::newRow("viewer") << u"viewer"_s << u"Su&chen"_s;
  QTest::newRow("find") << u"find"_s << u"&Weitersuchen"_s;
  QTest::newRow("folder browser") << u"folder browser"_s << u"&Dateien anzeigen"_s;
  QTest::newRow("folder files") << u"folder files"_s << u"&Schließen"_s;
  QTest::newRow("text input") << u"text input"_s << u"&Zeichentabelle"_s;
  QTest::newRow("character table") << u"character table"_s << u"Aus&wählen"_s;
  QTest::newRow("history editor") << u"history editor"_s << u"Listeneinträge bearbeiten"_s;
  QTest::newRow("string list") << u"string list"_s << u"A&lle entfernen"_s;
  QTest::newRow("placeholder") << u"placeholder"_s << u"Platzhalter einfügen"_s;
  QTest::newRow("filter") << u"filter"_s << u"Alle passenden"_s;
}

// The forms speak German, and no two of their controls share a mnemonic.
void TLanguageTest::moreForms()
{
  QFETCH(QString, Kind);
  QFETCH(QString, Expected);

  QTemporaryDir Home;
  QStringList Texts;
  const auto Read = [&Texts](QWidget* Form) { Texts = ShownTexts(Form); };
  if (Kind == u"viewer" || Kind == u"find") {
    const QString Log = Home.filePath(u"Keldra.log"_s);
    QFile File(Log);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write("Keldra - Sicherung\r\n");
    File.close();
    TPrinterSettings Printer;
    Printer.Init();
    ShowTextFile(u"Protokoll"_s, Log, QString(), QString(), u"Keldra -"_s, QString(), QString(), u"***"_s,
                 QString(), CenterPos, 1, stShow, AllShowDlgButtons, Printer, 0);
    TShowTextDialog* Viewer = TextViewer();
    QVERIFY(QTest::qWaitForWindowExposed(Viewer));
    if (Kind == u"viewer") {
      Read(Viewer);
    } else {
      Viewer->findChild<QPushButton*>(u"SearchBtn"_s)->click();
      Read(Viewer->findChild<TFindDialog*>());
    }
    FreeTextViewer();
  } else {
    WhenOpen([&Read](QDialog* Form) { Read(Form); });
    if (Kind == u"folder browser") {
      QString Dir = Home.path();
      TShellDirDialog().Execute(u"Ordner"_s, false, true, true, Home.path(), Dir);
    } else if (Kind == u"folder files") {
      ShowFilesOfFolder(u"Dateien"_s, Home.path());
    } else if (Kind == u"text input") {
      QString Text;
      InputText(CenterPos, u"Empfänger"_s, u"Adresse:"_s, true, Text);
    } else if (Kind == u"character table") {
      SelectCharFromTable(CenterPos, QString());
    } else if (Kind == u"history editor") {
      TListEntries Entries{{u"a"_s, {}}, {u"b"_s, {}}};
      int Index = -1;
      EditHistoryListEx(CenterPos, QString(), u"Gruppen:"_s, Entries, true, true, Index);
    } else if (Kind == u"string list") {
      TSelectOptions All;
      for (const TSelectOption Option : {soPrompt, soEdit, soOrder, soMulti, soDelAll})
        All.Include(Option);
      QStringList List{u"*.tmp"_s};
      QString Current;
      TSelectFromListDialog().Execute(CenterPos, u"Masken"_s, u"Masken:"_s, QString(), All, 0, tcNone,
                                      u"*.tmp"_s, List, Current, true, {});
    } else if (Kind == u"placeholder") {
      SelectPlaceholder(CenterPos, ptMail, u"Bericht"_s);
    } else if (Kind == u"filter") {
      TTextFilter Filter(true, true);
      TFilterDialog().Execute(CenterPos, u"Filter"_s, u"Dateien"_s, true, true, Filter);
    }
  }
  QVERIFY2(Texts.contains(Expected), qPrintable(Texts.join(u" | "_s)));
  const QStringList Doubles = DoubleMnemonics(Texts);
  QVERIFY2(Doubles.isEmpty(), qPrintable(Doubles.join(u'\n')));
}

// Qt's own texts speak the program's language too: the file dialog a
// program opens for a zip archive or a task file, as its start leaves it.
void TLanguageTest::qtFileDialog()
{
  TProgramRules Rules;
  Rules.Name = u"Probe"_s;
  Rules.Domains = {u"dialogs"_s};
  Rules.Settings = {u"Probe.ini"_s};
  QVERIFY(PrepareProgram(Rules, {}, false).Files.Error.isEmpty());
  QFileDialog Dialog(nullptr, QString(), QDir::homePath(), u"Zip (*.zip)"_s);
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
  const QStringList Texts = ShownTexts(&Dialog);
  for (const QString& German : {u"&Öffnen"_s, u"Abbrechen"_s, u"Suchen in:"_s, u"Datei&name:"_s})
    QVERIFY2(Texts.contains(German), qPrintable(Texts.join(u" | "_s)));
  QVERIFY2(!Texts.contains(u"&Open"_s), qPrintable(Texts.join(u" | "_s)));
}

QTEST_MAIN(TLanguageTest)
#include "LanguageTest.moc"
