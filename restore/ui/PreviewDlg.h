#pragma once

#include "common/BuConsts.h"
#include "dialogs/TKeldraDialog.h"

#include <QList>
#include <QString>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The selection preview lists the folders and files a restore would take.
//
// One line of a preview: a folder line is "*" and the folder, with the number
// of its files in FileCount; an excluded folder line is "#" and the folder; any
// other first character (the searches use " ") makes a file line, the name,
// "|", the date text, "|" and the size text following it.
struct TPreviewRow
{
  QString Line;
  int FileCount = 0; // folder lines only
};
using TPreviewRows = QList<TPreviewRow>;

enum TPreviewOption
{
  poExclude,  // excluded folder lines read "not excluded"
  poNotEmpty, // open showing only the folders that hold files
  poNoDirSel, // no choice of folders: only those that hold files are shown
  poShowCrTm  // the dates are creation times
};
using TPreviewOptions = TByteSet<TPreviewOption>;

// --- Plain logic ---

enum TPreviewRowKind
{
  prFile,
  prFolder,
  prExcludedFolder
};
TPreviewRowKind PreviewRowKind(const QString& Line);

// Which folder lines are shown: the items of "Show directories".
enum TPreviewDirs
{
  pdAll,
  pdSelected, // no excluded folders
  pdNotEmpty  // no excluded folders, no folders without files
};

// The indexes into Rows of the rows shown, in order.
QList<int> ShownPreviewRows(const TPreviewRows& Rows, TPreviewDirs Dirs);

// The three columns of a row: the line without its first character up to the
// first "|"; for a folder the number of its files ("No files", "1 file",
// "%u files"); for an excluded folder "excluded", or "not excluded" with
// Exclude; for a file its date and size texts.
struct TPreviewCells
{
  QString Name;
  QString Date;
  QString Size;
};
TPreviewCells PreviewRowCells(const TPreviewRow& Row, bool Exclude);

// The mask a search text stands for: the text itself when it holds "*" or
// "?", else the text enclosed in "*", so it matches anywhere.
QString PreviewSearchPattern(const QString& Text);

// The first shown row from FindIndex on whose whole line (marker, date and
// size included) matches Pattern (MatchesMask, case ignored); -1 when none
// does. FindIndex moves past every row examined.
int FindPreviewRow(const TPreviewRows& Rows, const QList<int>& Shown, const QString& Pattern, int& FindIndex);

// --- The form ---

class TPreviewModel;

class TShowFilePreview : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TShowFilePreview(QWidget* Parent = nullptr);
  ~TShowFilePreview() override;

  // Shows Rows modally under the caption ATitle, with Base above the list and
  // Hint below it. The window keeps its size and place from one call to the
  // next.
  void Execute(const QString& ATitle, const QString& Base, const QString& Hint, TPreviewOptions AOptions,
               const TPreviewRows& Rows);

protected:
  void FormShow() override;

private:
  void FillRows();
  void SearchClick();
  void SearchNextClick();

  QLabel* lblBase;
  QTreeView* lvwFiles;
  QLabel* lblHinweis1;
  QGroupBox* rgDirs;
  QButtonGroup* FDirItems;
  QLineEdit* edSearch;
  QPushButton* btSearch;
  QPushButton* btSearchNext;
  QPushButton* OKBtn;

  TPreviewModel* FModel;
  TPreviewRows FRows; // during Execute
  QList<int> FFileIndex;
  int FFindIndex = 0;
  bool FPlaced = false;
};
