/*
 * Shows one folder's entries read-only in a sortable list and lets the user walk down into
 * sub-folders and back up, never above the folder it opened on. Show stores that starting folder
 * in RootName and hands the folder to SetFolder. SetFolder is the one place that changes FCurrent,
 * the path line, the model's root and the up button; ItemActivated and DirUpClick both go through
 * it. The path line is redrawn on showing and on every resize, because its shortened text depends
 * on the label's width. ShowFilesOfFolder builds the form, runs it modally and deletes it, unless
 * an unattended answer is given first.
 */
#include "dialogs/ShowFilesDlg.h"

#include "common/PathUtils.h"
#include "dialogs/ShellDirRules.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

// Sizes the detail columns from the view's font and turns off stretching of the last column, so
// the name column alone takes the spare width. Each detail column gets three average characters of
// padding. The date sample is a late date and time, so every field of the locale's short format
// has two digits.
void FitFileListColumns(QTreeView* View)
{
  const QFontMetrics Metrics = View->fontMetrics();
  const int Padding = 3 * Metrics.averageCharWidth();
  const QString Date =
      QLocale::system().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
  QHeaderView* Header = View->header();
  Header->setStretchLastSection(false);
  Header->setSectionResizeMode(0, QHeaderView::Stretch);
  Header->resizeSection(1, Metrics.horizontalAdvance(QStringLiteral("999.99 KiB")) + Padding);
  Header->resizeSection(2, 14 * Metrics.averageCharWidth() + Padding);
  Header->resizeSection(3, Metrics.horizontalAdvance(Date) + Padding);
}

// IsInFolder and SameFolder decide the case. Example: with Root "/home/u/", Current "/home/u/a"
// gives true, and "/home/u" gives false because it is the same folder.
bool CanLeaveFolder(const QString& Current, const QString& Root)
{
  return IsInFolder(Root, Current) && !SameFolder(Root, Current);
}

TShowFilesDialog::TShowFilesDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Dialog"));

  pnTop = new QLabel(this);
  pnTop->setObjectName(QStringLiteral("pnTop"));
  pnTop->setTextFormat(Qt::PlainText);
  pnTop->setFrameShape(QFrame::StyledPanel);
  pnTop->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long path is shortened to the width of the form, which it never widens.
  pnTop->setSizePolicy(QSizePolicy::Ignored, pnTop->sizePolicy().verticalPolicy());

  // Shown on live data (mail profiles): nothing can be renamed, moved or
  // deleted here.
  FModel = new QFileSystemModel(this);
  FModel->setObjectName(QStringLiteral("FilesModel"));
  FModel->setReadOnly(true);
  // "." and ".." are left out, so the up button, which stops at RootName, is the only way up.
  FModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
  lvFiles = new QTreeView(this);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setModel(FModel);
  lvFiles->setRootIsDecorated(false);
  // Sub-folders are never expanded in place: activating one replaces the list's root instead.
  lvFiles->setItemsExpandable(false);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setDragDropMode(QAbstractItemView::NoDragDrop);
  lvFiles->setSortingEnabled(true);
  lvFiles->sortByColumn(0, Qt::AscendingOrder);

  btnDirUp = new QToolButton(this);
  btnDirUp->setObjectName(QStringLiteral("btnDirUp"));
  btnDirUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  btnDirUp->setToolTip(FormText("One directory up"));
  OKBtn = new QPushButton(FormText("&Close"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  // Close is both the default and the cancel button, so Enter and Escape both end the form with
  // mrOk.
  SetModalResult(OKBtn, mrOk);
  SetDefaultButton(OKBtn);
  SetCancelButton(OKBtn);

  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(btnDirUp);
  Bottom->addStretch();
  Bottom->addWidget(OKBtn);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(pnTop);
  Layout->addWidget(lvFiles, 1);
  Layout->addLayout(Bottom);

  connect(lvFiles, &QTreeView::activated, this, &TShowFilesDialog::ItemActivated);
  connect(btnDirUp, &QToolButton::clicked, this, &TShowFilesDialog::DirUpClick);

  FitFileListColumns(lvFiles);
  TranslateForm();
  // Room for names and their details and some 16 rows.
  const QFontMetrics Metrics(font());
  // At least 90 average characters wide and 20 lines high, or the layout's own hint when that is
  // larger.
  resize(std::max(sizeHint().width(), 90 * Metrics.averageCharWidth()),
         std::max(sizeHint().height(), 20 * Metrics.lineSpacing()));
  PlaceFormAt(this, ScreenCenterPos, false);
}

void TShowFilesDialog::Show(const QString& ATitle, const QString& Dir)
{
  setWindowTitle(ATitle.isEmpty() ? DialogsText("Show files") : ATitle);
  // QFileInfo::isDir follows links, so a link to a folder is accepted.
  if (!QFileInfo(Dir).isDir()) {
    ErrorDialog(WithCrLf(FormatSafe(DialogsText("Directory not found:\n%s!"), {Dir})));
    return;
  }
  // RootName keeps one trailing '/' while FCurrent has none; CanLeaveFolder ignores trailing '/',
  // so the two still compare equal at the top.
  RootName = WithTrailingDelimiter(Dir);
  SetFolder(WithoutTrailingDelimiter(Dir));
  lvFiles->setFocus();
  exec();
}

void TShowFilesDialog::SetFolder(const QString& Folder)
{
  FCurrent = Folder;
  ShowFolderLine();
  lvFiles->setToolTip(DialogsText("Directory:") + u' ' + Folder);
  // setRootPath comes first so the model loads and watches Folder; the view's root is then that
  // folder's index in the model.
  FModel->setRootPath(Folder);
  lvFiles->setRootIndex(FModel->index(Folder));
  btnDirUp->setEnabled(CanLeaveFolder(Folder, RootName));
}

void TShowFilesDialog::ShowFolderLine()
{
  // The frame's indent: half an "x" on either side.
  ShowPathInWidth(pnTop, FCurrent,
                  pnTop->contentsRect().width() - pnTop->fontMetrics().horizontalAdvance(u'x'));
}

void TShowFilesDialog::FormShow()
{
  // The line has its width now that the layout has placed it.
  ShowFolderLine();
}

void TShowFilesDialog::resizeEvent(QResizeEvent* Event)
{
  TKeldraDialog::resizeEvent(Event);
  ShowFolderLine();
}

void TShowFilesDialog::ItemActivated(const QModelIndex& Index)
{
  const QString Path = FModel->filePath(Index);
  if (FModel->isDir(Index))
    SetFolder(Path);
  else
    // Opened with the application the desktop associates with it; never run.
    QDesktopServices::openUrl(QUrl::fromLocalFile(Path));
}

void TShowFilesDialog::DirUpClick()
{
  // Checked again so the list can never go above RootName.
  if (CanLeaveFolder(FCurrent, RootName))
    SetFolder(ParentFolder(FCurrent));
}

void ShowFilesOfFolder(const QString& ATitle, const QString& Dir)
{
  int Result = mrOk;
  // When an answer is given without a dialog, no form is made at all.
  if (AnswerWithoutDialog(UnattendedText(ATitle, Dir), mrOk, Result))
    return;
  // The QPointer turns null if the form is destroyed while exec runs, and deleting null does
  // nothing.
  const QPointer<TShowFilesDialog> Dialog = new TShowFilesDialog(DialogParent());
  Dialog->Show(ATitle, Dir);
  delete Dialog.data();
}

#include "moc_ShowFilesDlg.cpp"
