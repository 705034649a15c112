#pragma once

#include "common/BuConsts.h"
#include "dialogs/TKeldraDialog.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class TDialogText;

// A message box whose buttons the caller names: an icon, a text, an optional
// check box (the option) and one button per caption in rows of three,
// followed by a cancel button. It returns the index of the button pressed,
// plus 256 when the option was ticked.

// The kind of message: it picks the icon and the default title; mtCustom has
// neither.
enum TMsgDlgType
{
  mtWarning,
  mtError,
  mtInformation,
  mtConfirmation,
  mtCustom
};

// Image shows the icon of DlgType, Size pixels square; for mtCustom it is
// hidden.
void ShowMsgDlgTypeIcon(QLabel* Image, TMsgDlgType DlgType, int Size);

// The captions of the choice buttons, in order.
using TButtonArray = QStringList;

// Added to a result of 0 or more when the option was ticked; in PreSelection
// it ticks the option at the start.
inline constexpr int SelectOptionBit = 256;

// --- What the dialog decides; plain data, no widgets ---

// The value a button reports: its index for a choice button (Index <
// Captions); for the cancel button (Index == Captions) -1, or 0 when it is the
// only button.
int SelectButtonValue(int Index, int Captions);

// The dialog's result from the value of the button pressed (-1 for none):
// plus SelectOptionBit when it is 0 or more and the option is ticked.
int SelectDialogResult(int ButtonValue, bool OptionTicked);

// What PreSelection asks for at the start: FocusIndex is the button that gets
// the focus (Captions for the cancel button), OptionTicked whether the option
// starts ticked. Only a PreSelection above 0 is cut to its low 8 bits and
// ticks with bit 8; an index above Captions, or a negative PreSelection,
// focuses the cancel button.
struct TSelectPreSelection
{
  int FocusIndex;
  bool OptionTicked;
};
TSelectPreSelection DecodePreSelection(int PreSelection, int Captions);

// What the layout depends on. Pixels are those of the form's monitor; Dpi is
// its pixels per inch (96 at 100 %).
struct TSelectDialogMetrics
{
  int Dpi = 96;
  int ButtonWidth = 0; // at 96 dpi; 0 for 105
  int FontHeight = 0;  // em height of the text's font
  int TextWidth = 0;   // widest line of the text in the form's normal font
  bool Bold = false;   // the text is bold: it takes 5/4 of TextWidth
  int Lines = 1;       // lines of the text
  int Captions = 0;    // choice buttons
  bool HasOption = false;
  int OptionHeight = 0; // height of the option box
  int TextHeight = 0;   // of the text as it is shown; 0: Lines x 1.2 x FontHeight
  int ButtonHint = 0;   // width the widest caption needs; buttons are never narrower
  int ButtonHeight = 0; // height a button needs; buttons are never lower
};

// Where everything goes. Buttons holds the choice buttons, then the cancel
// button, all as wide as ButtonWidth (scaled) or ButtonHint, whichever is
// more. The choice buttons fill rows of three; the last row holds the rest
// and the cancel button, right-aligned so that the cancel button is in the
// third column. Columns are a button's width + 5 pixels apart.
struct TSelectDialogLayout
{
  QSize Client;
  QRect Caption;
  QRect Option; // empty without an option
  QList<QRect> Buttons;
};
TSelectDialogLayout SelectDialogLayout(const TSelectDialogMetrics& Metrics);

// --- The form ---

class TSelectDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TSelectDialog(QWidget* Parent = nullptr);

  // Shows the dialog modally and returns the index of the choice button
  // pressed, or -1 for the cancel button and for a dialog closed otherwise;
  // plus 256 for a result of 0 or more with the option ticked. Without
  // captions the cancel button is the only one and gives 0.
  // ATitle: empty gives the kind's title. ACaption: the text, lines broken by
  // CR LF, in the style ACaptionFormat. AOption: the option's caption, empty
  // for none. ButtonWidth: pixels at 96 dpi, 0 for 105. PreSelection: see
  // DecodePreSelection. DefaultButton: the cancel button's caption, empty for
  // "Cancel".
  int Execute(const QPoint& APos, const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
              TFontStyles ACaptionFormat, const TButtonArray& AButtons, const QString& AOption,
              int ButtonWidth, int PreSelection, const QString& DefaultButton);

protected:
  void FormShow() override;
  // F11 shows no hint here.
  bool PreviewKey(QKeyEvent*) override { return false; }

private:
  QLabel* imgIcon;
  TDialogText* stCaption;
  QCheckBox* cbOption;
  QList<QPushButton*> FButtons;
  QString FText;
  TButtonArray FCaptions;
  QString FCancelCaption;
  int FButtonWidth = 0;
  int FPreSelection = 0;
  int FResult = -1;
  bool FScreenReader = false;
};

// Execute at CenterPos on a form of its own. Unattended, the answer is the
// cancel button's: -1, or without captions 0 (256 when PreSelection ticks the
// option).
int RunSelectDialog(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                    TFontStyles ACaptionFormat, const TButtonArray& AButtons, const QString& AOption,
                    int ButtonWidth, int PreSelection, const QString& DefaultButton);
