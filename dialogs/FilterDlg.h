#pragma once

#include "dialogs/TKeldraDialog.h"
#include "engine/TextFilter.h"

#include <QPoint>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// The filter dialog edits a file-name filter (TTextFilter): no filter, the
// names that match or those that do not, a list of masks joined by "|" or one
// regular expression, and a history of filter texts. A mask list that begins
// with "+" needs every mask to match (AND), otherwise one is enough (OR).

// --- Plain logic ---

// The filter text after the regular-expression box was checked (Regular) or
// unchecked: the mask "*" becomes the expression "." and back, so the text
// that lets everything pass stays that text; any other text is kept.
QString FilterTextForRegExp(const QString& Text, bool Regular);

// True when the masks of Text must all match: it begins with "+".
bool FilterTextNeedsAll(const QString& Text);

// Text with a "+" put in front for AND (unless it has one), or its leading
// "+" removed for OR.
QString FilterTextWithEval(const QString& Text, bool AndMode);

// The masks of Text without its leading "+", cut at every "|"; an empty text
// gives one empty mask.
QStringList SplitFilterMasks(const QString& Text);

// The inverse: Masks joined by "|", empty masks before the first non-empty one
// dropped, with a leading "+" for AND.
QString JoinFilterMasks(const QStringList& Masks, bool AndMode);

// "Invalid filter mask!" with two examples of a valid regular expression or
// mask list, translated.
QString InvalidFilterText(bool Regular);

// What the controls hold when OK is pressed.
struct TFilterChoice
{
  TFilterMode Mode = fmOff;
  bool Regular = false; // the regular-expression box is shown and checked
  QString Text;
};

// What OK does with Choice. An empty text gives the filter the mask list
// that lets everything pass ("*"). In mode fmOff only the mode and the
// regular-expression flag change and the filter keeps its text. Otherwise the
// text must be valid: then Filter takes mode, flag and text and HistoryText
// is the filter's own form of the text (masks without an extension get ".*"),
// which goes on top of the history. An invalid text leaves Filter exactly as
// it was and gives false, Error holding the message to show.
bool AcceptFilterChoice(TTextFilter& Filter, const TFilterChoice& Choice, QString& HistoryText,
                        QString& Error);

// --- The form ---

class TFilterDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TFilterDialog(QWidget* Parent = nullptr);
  // Writes the history into the settings file given to LoadFromIni.
  ~TFilterDialog() override;

  // Where the history is kept; with both set, the history is read at once
  // and written when the dialog goes. Empty names keep no history.
  void LoadFromIni(const QString& IniName, const QString& IniSection);

  // Shows AFilter under the caption Titel, Desc framing the controls; the
  // regular-expression box and the expression editor are offered when asked
  // for. True when closed with OK: AFilter then holds the choice. Otherwise,
  // and unattended, AFilter is left as it was.
  bool Execute(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowRegular,
               bool ShowListBtn, TTextFilter& AFilter);

  // OK is refused while the filter text is invalid: the dialog stays open
  // with an error box.
  void done(int Result) override;

protected:
  void FormShow() override;

private:
  TFilterMode ChosenMode() const;
  void ModeClick();
  void RegExpClick();
  void EvalClick(int Index);
  void FilterCloseUp(int Index);
  void EditMaskClick();

  QGroupBox* gbFilter;
  QRadioButton* NoMaskBtn;
  QRadioButton* IncMaskBtn;
  QRadioButton* ExcMaskBtn;
  QLabel* lbMask;
  QComboBox* cbFilter;
  QGroupBox* rgEval;
  QButtonGroup* FEvalItems;
  QPushButton* btnEditMask;
  QCheckBox* RegExpCB;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  TTextFilter* FFilter = nullptr; // the caller's, during Execute
  QString FIniName;
  QString FSection;
};

// Remembers the settings file and section of the history for EditFileFilter.
void SetFilterDialogIni(const QString& IniName, const QString& Section);

// Execute on a dialog of its own, which reads and writes the history given to
// SetFilterDialogIni.
bool EditFileFilter(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowRegular,
                    bool ShowListBtn, TTextFilter& AFilter);

// EditFileFilter centred on the main window.
bool EditFileFilterCentered(const QString& Titel, const QString& Desc, bool ShowRegular, bool ShowListBtn,
                            TTextFilter& AFilter);
