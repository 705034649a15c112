#pragma once

#include "common/BuConsts.h"
#include "dialogs/ListSelectDlg.h"
#include "common/PrinterSettings.h"
#include "dialogs/ShowMemoText.h"
#include "dialogs/TKeldraDialog.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <initializer_list>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class TFindDialog;

// The viewer of text files and of the main program's logs: read-only, modal
// or modeless, with jumps between sections and between error lines whose
// markers the caller gives, search, deletion of the selected text or of the
// whole file, reload, code page and font, and printing. Its window layout and
// font are kept in section [View] of the settings file LoadPrinterSettings
// named.

enum TShowDlgType
{
  stShow, // modeless: the viewer stays and the next call reuses it
  stModal
};

enum TShowDlgBtn
{
  sbOpen,
  sbErase,
  sbPrint,
  sbSearch,
  sbSection,
  sbError,
  sbFont,
  sbCodepage
};
using TShowDlgButtons = TByteSet<TShowDlgBtn>;

inline TShowDlgButtons ShowDlgButtons(std::initializer_list<TShowDlgBtn> Buttons)
{
  TShowDlgButtons Set;
  for (const TShowDlgBtn Button : Buttons)
    Set.Include(Button);
  return Set;
}

inline constexpr TShowDlgButtons AllShowDlgButtons{0xFF};

// The font sizes the viewer's memo takes.
inline constexpr int MinViewFontSize = 6;
inline constexpr int MaxViewFontSize = 24;

class TShowTextDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TShowTextDialog(QWidget* Parent = nullptr);
  // Writes the layout into the settings file it was restored from, when that
  // file still exists.
  ~TShowTextDialog() override;

  // Shows TextDatei under the caption Title + " [" + TextDatei + "]".
  // PrevCap1 and NextCap1 are the hints of the section buttons and SrchText1
  // the section marker; PrevCap2, NextCap2 and SrchText2 the same for errors;
  // Filter is the open dialog's filter ("Text|*.txt|All|*.*"); Line the line
  // (1-based) to show, 0 or less or beyond the last line meaning the end;
  // Buttons the tool buttons shown; CodePage the code page (0 automatic) when
  // none was chosen in this viewer yet. A viewer already shown only loads
  // TextDatei (when it exists) and comes to the front. A missing file shows
  // the error "File: "<name>" not found!" instead of the viewer. A modal viewer
  // returns when it is closed.
  void Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
               const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
               const QString& NextCap2, const QString& SrchText2, const QString& Filter, const QPoint& APos,
               int Line, TShowDlgType DlgType, TShowDlgButtons Buttons, int CodePage);
  // The same after taking PrtSettings as the printer settings.
  void Execute(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
               const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
               const QString& NextCap2, const QString& SrchText2, const QString& Filter, const QPoint& APos,
               int Line, TShowDlgType DlgType, TShowDlgButtons Buttons, const TPrinterSettings& PrtSettings,
               int CodePage);

  // Restores position, size and font from [View] of AIniName, when it
  // exists; that file then receives the layout when the viewer goes.
  void LoadViewSettings(const QString& AIniName);

  // Loads the file again while the viewer is shown.
  void ReloadText();

  // The file shown and the code page chosen (0 automatic).
  const TViewedFile& ViewedFile() const { return FFile; }
  int CodePage() const { return FCodePage; }

protected:
  void FormShow() override;
  bool PreviewKey(QKeyEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void LayoutButtons(TShowDlgButtons Buttons);
  void LoadStep(const QString& NewName = QString());
  bool LoadFile(const QString& FileName);
  void SetCodePage(int CodePage);
  void UpdateStatus();
  int MemoLineCount() const;
  void Navigate(bool Next, bool Errors);
  bool SearchStep(bool Scroll, const QString& What, TFindOptions Options, bool Reverse);
  void SelectMatch(qsizetype Start, qsizetype Length, bool Scroll);
  void FindFromDialog(bool Reverse);
  void DeleteSelection();
  void DeleteWholeFile();
  void OpenBtnClick();
  void FontBtnClick();
  void EncBtnClick();
  void PrintBtnClick();
  void SearchBtnClick();
  void SaveViewSettings();
  QPoint ConfirmPos() const;

  QWidget* pnTop;
  QPushButton* OpenBtn;
  QToolButton* UpdateBtn;
  QToolButton* FontBtn;
  QToolButton* EncBtn;
  QPushButton* PrintBtn;
  QPushButton* DeleteBtn;
  QPushButton* SearchBtn;
  QToolButton* PrevSectBtn;
  QToolButton* NextSectBtn;
  QToolButton* PrevErrBtn;
  QToolButton* NextErrBtn;
  QPushButton* EndeBtn;
  QPlainTextEdit* Memo;
  QStatusBar* StatusBar;
  QLabel* pnLine;
  QLabel* pnJump;
  TFindDialog* FindDialog;
  TListSelectDialog* FPopupList;

  TViewedFile FFile;
  QString FTitle;
  QString FFilter;
  QString FSectionMarker;
  QString FErrorMarker;
  int FLine = 1;
  TShowDlgType FDlgType = stShow;
  int FCodePage = 0;
  QList<TListSelectItem> FCodePages;
  bool FLayoutRestored = false;
  QString FLayoutFile;
  TPrinterSettings FPrtSettings;
  bool FPrinting = false;
};

// Shows TextDatei in the one viewer of the program, creating it first; a new
// viewer restores its layout from the file LoadPrinterSettings named unless
// APos is NoRestorePos. A modal viewer is freed when it closes; a modeless
// one stays for the next call. Unattended, a modal viewer is not shown.
void ShowTextFile(const QString& Title, const QString& TextDatei, const QString& PrevCap1,
                  const QString& NextCap1, const QString& SrchText1, const QString& PrevCap2,
                  const QString& NextCap2, const QString& SrchText2, const QString& Filter,
                  const QPoint& APos, int Line, TShowDlgType DlgType, TShowDlgButtons Buttons,
                  const TPrinterSettings& PrtSettings, int CodePage);

// ShowTextFile without hints, markers and filter, at the end of the file
// (AtEnd) or at its first line.
void ShowTextFileSimple(const QString& Title, const QString& FileName, const QPoint& APos,
                        TShowDlgType DlgType, TShowDlgButtons Buttons, const TPrinterSettings& PrtSettings,
                        bool AtEnd, int CodePage);

// The program's viewer while one exists (a modeless one after its first
// call), else nullptr.
TShowTextDialog* TextViewer();

// Frees the program's viewer, which saves its layout; also done when the
// application is about to quit.
void FreeTextViewer();
