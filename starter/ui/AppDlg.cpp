/*
 * Runs the modal dialog that picks a file manager or another program and an account, checks the
 * choice, and returns user, password and program text to its caller. The constructor builds two
 * rows whose Start buttons set FMode and then close with mrOk. The overridden done refuses mrOk
 * until the field for that mode names an executable program. LoadFromIni binds the dialog to an
 * INI file and section and reads the history, the fields and the geometry. SaveToIni writes them
 * back and the destructor calls it, so nothing is saved unless LoadFromIni ran first. FShown, set
 * by FormShow, decides whether Execute reuses the live position and whether SaveToIni writes
 * geometry.
 */
#include "starter/ui/AppDlg.h"

#include "common/AesLib.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "common/PathUtils.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/ReadableColors.h"
#include "dialogs/ShowMessageDlg.h"
#include "platform/session/RunAs.h"
#include "starter/core/StarterRules.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

// A path, or a command name on PATH, of an executable file.
bool IsProgramFile(const QString& Program)
{
  // An empty resolved path fails whatever QFileInfo says about it.
  const QString Path = ProgramFileOf(Program);
  // The target must also be a regular file with execute permission, so a folder with the program's
  // name is rejected.
  const QFileInfo Info(Path);
  return !Path.isEmpty() && Info.isFile() && Info.isExecutable();
}

} // namespace

// FRunAs is held by reference, so the backend passed in must outlive the dialog. FProgPath is the
// folder SelectFile opens while no program is chosen.
TAppDialog::TAppDialog(TRunAsBackend& RunAs, const QString& ProgPath, QWidget* Parent)
    : TKeldraDialog(Parent), FRunAs(RunAs), FProgPath(ProgPath)
{
  setObjectName(u"AppDialog"_s);
  setWindowTitle(StarterText("Start an application under different user account"));
  // Builds one line of the dialog: the edit widget with stretch, a folder-icon tool button for
  // browsing and a Start button. The new buttons are stored through the reference parameters, so
  // the caller's fields point at them before the connects below run.
  const auto Row = [this](QWidget* Edit, QToolButton*& Select, const char* SelectName, const QString& SelectHint,
                          QPushButton*& Start, const char* StartName, const QString& StartHint) {
    Select = new QToolButton(this);
    Select->setObjectName(QLatin1String(SelectName));
    Select->setIcon(ButtonGlyph(QStyle::SP_DirOpenIcon, Select));
    Select->setToolTip(SelectHint);
    Select->setAccessibleName(SelectHint);
    Start = new QPushButton(StarterText("Start"), this);
    Start->setObjectName(QLatin1String(StartName));
    Start->setIcon(ButtonGlyph(QStyle::SP_MediaPlay, Start));
    Start->setToolTip(StartHint);
    auto* Layout = new QHBoxLayout;
    Layout->addWidget(Edit, 1);
    Layout->addWidget(Select);
    Layout->addWidget(Start);
    return Layout;
  };
  edFileMgr = new QLineEdit(this);
  edFileMgr->setObjectName(u"edFileMgr"_s);
  edFileMgr->setToolTip(StarterText("User selected file manager"));
  cbApp = new QComboBox(this);
  cbApp->setObjectName(u"cbApp"_s);
  cbApp->setEditable(true);
  // Typed text never enters the list; entries come only from the loaded history or from
  // AddToComboHistory in SelectFile.
  cbApp->setInsertPolicy(QComboBox::NoInsert);
  cbApp->setToolTip(StarterText("Other application"));
  edAccount = new QLineEdit(this);
  edAccount->setObjectName(u"edAccount"_s);
  edAccount->setToolTip(StarterText("User account"));
  edAccount->setPlaceholderText(StarterText("User account"));

  auto* Layout = new QVBoxLayout(this);
  auto* FileMgrLabel = new QLabel(StarterText("User selected file manager"), this);
  FileMgrLabel->setBuddy(edFileMgr);
  Layout->addWidget(FileMgrLabel);
  Layout->addLayout(Row(edFileMgr, bbSelFileMgr, "bbSelFileMgr", StarterText("Select file manager"), bbStartFileMgr,
                        "bbStartFileMgr", StarterText("Run file manager")));
  auto* AppLabel = new QLabel(StarterText("Other application"), this);
  AppLabel->setBuddy(cbApp);
  Layout->addWidget(AppLabel);
  Layout->addLayout(Row(cbApp, bbSelApp, "bbSelApp", StarterText("Select application"), bbStartApp, "bbStartApp",
                        StarterText("Run selected application")));
  auto* Account = new QFormLayout;
  Account->addRow(StarterText("User account:"), edAccount);
  Layout->addLayout(Account);
  CloseBtn = new QPushButton(StarterText("Close"), this);
  CloseBtn->setObjectName(u"CloseBtn"_s);
  CloseBtn->setIcon(ButtonGlyph(QStyle::SP_DialogCloseButton, CloseBtn));
  // Close ends the dialog with mrCancel, which done passes on without the program checks. Escape
  // triggers it because it is the cancel button.
  SetModalResult(CloseBtn, mrCancel);
  SetCancelButton(CloseBtn);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(CloseBtn);
  Layout->addLayout(Buttons);
  // The title bar shows the whole title: its text in the bold font window
  // managers draw it in, beside the frame's buttons.
  QFont TitleFont = font();
  TitleFont.setBold(true);
  // Example: with a 7 px average character width the floor is 490 px. A bold title 400 px wide
  // plus a 16 px line height times 8 asks for 528 px, so 528 wins.
  setMinimumWidth(std::max(fontMetrics().averageCharWidth() * 70,
                           QFontMetrics(TitleFont).horizontalAdvance(windowTitle()) + fontMetrics().height() * 8));

  connect(bbStartFileMgr, &QPushButton::clicked, this, [this] {
    // The mode is set before done so that done checks the matching field and Execute returns the
    // matching text.
    FMode = amFileMgr;
    done(mrOk);
  });
  connect(bbStartApp, &QPushButton::clicked, this, [this] {
    FMode = amApp;
    done(mrOk);
  });
  // The flag tells SelectFile which field to fill: true for the file manager, false for the
  // program history.
  connect(bbSelFileMgr, &QToolButton::clicked, this, [this] { SelectFile(true); });
  connect(bbSelApp, &QToolButton::clicked, this, [this] { SelectFile(false); });
}

TAppDialog::~TAppDialog()
{
  try {
    SaveToIni();
  } catch (const EKeldraError&) {
    // Nobody is left to tell at the end of the program.
  }
}

void TAppDialog::LoadFromIni(const QString& AIniName, const QString& ASection)
{
  FIniName = AIniName;
  FSection = ASection;
  QStringList Items;
  // clear and addItems make the first history entry the current text. The setEditText call further
  // down then replaces it with the stored Application text.
  LoadHistory(FIniName, FSection, u"App"_s, Items, false);
  cbApp->clear();
  cbApp->addItems(Items);
  const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FIniName);
  const std::optional<int> Top = Ini.ReadOptionalInteger(FSection, u"Top"_s);
  const std::optional<int> Left = Ini.ReadOptionalInteger(FSection, u"Left"_s);
  const std::optional<int> Height = Ini.ReadOptionalInteger(FSection, u"Height"_s);
  const std::optional<int> Width = Ini.ReadOptionalInteger(FSection, u"Width"_s);
  // A size smaller than the dialog can be was written by a dialog that was
  // never shown: neither it nor its place is taken.
  const QSize Least = minimumSizeHint();
  // All four values must be present. For example, a stored 0x0 size under a minimum hint of
  // 300x200 leaves both optionals unset, so Execute centres the dialog instead.
  if (Top && Left && Height && Width && *Width >= Least.width() && *Height >= Least.height()) {
    FStoredPlace = QPoint(*Left, *Top);
    FStoredSize = QSize(*Width, *Height);
  }
  edFileMgr->setText(Ini.ReadString(FSection, u"FileManager"_s, QString()));
  cbApp->setEditText(Ini.ReadString(FSection, u"Application"_s, QString()));
}

void TAppDialog::SaveToIni()
{
  // Without an earlier LoadFromIni there is no file to write, so the destructor's call then does
  // nothing.
  if (FIniName.isEmpty())
    return;
  TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
  // Geometry is written only after a show. Otherwise the position and default size of a widget
  // never on screen would replace a good stored place.
  if (FShown) {
    Ini.WriteInteger(FSection, u"Top"_s, y());
    Ini.WriteInteger(FSection, u"Left"_s, x());
    Ini.WriteInteger(FSection, u"Height"_s, height());
    Ini.WriteInteger(FSection, u"Width"_s, width());
  }
  Ini.WriteString(FSection, u"FileManager"_s, edFileMgr->text());
  // For the editable combo box, currentText is whatever stands in its edit field, typed or chosen.
  Ini.WriteString(FSection, u"Application"_s, cbApp->currentText());
  QStringList Items;
  for (int i = 0; i < cbApp->count(); ++i)
    Items << cbApp->itemText(i);
  SaveHistoryToIni(Ini, FSection, u"App"_s, false, Items, 50, false);
  Ini.UpdateFile();
}

bool TAppDialog::Execute(QString& User, QString& Pwd, QString& App)
{
  edAccount->setText(User);
  // The stored place from the file is used only before the first show. After that the live
  // position wins for every later call.
  if (FShown)
    PlaceFormAt(this, pos(), false);
  else if (FStoredPlace)
    RestoreWindowGeometry(this, FStoredPlace, FStoredSize);
  else
    PlaceFormAt(this, CenterPos, false);
  if (exec() != mrOk)
    return false;
  const QString Account = edAccount->text().trimmed();
  // The comparison ignores case, so typing "Backup" for the group account "backup" counts as the
  // same account and keeps the known password.
  const bool OtherAccount = Account.compare(User, Qt::CaseInsensitive) != 0;
  // A prompt appears only when the backend says the account needs a password and either none is
  // known or the account differs from the group's. For example, the same account with a stored
  // password skips the prompt.
  if ((Pwd.isEmpty() || OtherAccount) && FRunAs.NeedsPassword(Account)) {
    QByteArray Typed;
    if (!NewPassword(CenterPos, StarterText("Password for user: ") + Account, Typed, false, false, 8))
      return false;
    Pwd = PasswordText(Typed);
    // The typed bytes are wiped once converted, so the plain password remains only in Pwd.
    Wipe(Typed);
  } else if (OtherAccount) {
    // A different account that needs no password must not carry the group's password along.
    Pwd.clear();
  }
  User = Account;
  // For amApp the text still holds any arguments after the program; the caller splits it.
  App = FMode == amApp ? cbApp->currentText().trimmed() : edFileMgr->text().trimmed();
  return true;
}

void TAppDialog::FormShow()
{
  // Execute and SaveToIni both depend on this flag once the dialog has appeared.
  FShown = true;
}

void TAppDialog::done(int Result)
{
  if (Result == mrOk) {
    // Only OK is checked; cancel and close end at once. Returning without calling the base class
    // keeps the dialog open so the user can correct the field.
    if (FMode == amFileMgr && !IsProgramFile(edFileMgr->text().trimmed())) {
      ErrorDialog(StarterText("Please specify a file manager!"));
      return;
    }
    // Only the program part of the command is checked. For example, "gedit notes.txt" passes when
    // gedit resolves, whatever the argument is.
    if (FMode == amApp && !IsProgramFile(SplitAppCommand(cbApp->currentText()).Program)) {
      ErrorDialog(StarterText("Please specify an application!"));
      return;
    }
  }
  TKeldraDialog::done(Result);
}

void TAppDialog::SelectFile(bool FileManager)
{
  const QString Current = FileManager ? edFileMgr->text() : SplitAppCommand(cbApp->currentText()).Program;
  // An empty field browses in FProgPath. Otherwise it browses the folder of the current entry,
  // which for a bare command name such as "nautilus" is ".".
  const QString Folder = Current.isEmpty() ? FProgPath : QFileInfo(Current).path();
  const QString Title = FileManager ? StarterText("Select file manager") : StarterText("Select application");
  const QString File = QFileDialog::getOpenFileName(this, Title, Folder, StarterText("Programs (*)"));
  if (File.isEmpty())
    return;
  if (FileManager) {
    edFileMgr->setText(File);
  } else {
    // The chosen file goes into the program history through AddToComboHistory rather than only
    // replacing the edit text.
    AddToComboHistory(cbApp, File);
  }
}

#include "moc_AppDlg.cpp"
