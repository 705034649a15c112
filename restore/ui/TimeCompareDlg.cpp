/*
 * Builds the dialog for comparing file times and maps a stored mode number to TCompareMode. The
 * constructor builds three panels once: the modes, the tolerance and the buttons. Execute fills
 * them from the caller's values and hides the mode panel or its two size-based choices as asked.
 * It then places and runs the dialog modally and writes the choices back only on OK. The short
 * Execute calls the full one with the mode panel hidden and discards the mode.
 */
#include "restore/ui/TimeCompareDlg.h"

#include "dialogs/NumberEd.h"
#include "dialogs/WinUtils.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TCompareMode CompareModeOf(int AMode)
{
  // Only the three named values pass through. For example, 2 stays cmTimeSize, while -1, 0 or 7
  // become cmNewer, the default choice.
  switch (AMode) {
  case cmExact:
  case cmTimeSize:
  case cmSizeOnly:
    return TCompareMode(AMode);
  default:
    return cmNewer;
  }
}

TTimeCompareDialog::TTimeCompareDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Settings for file comparison"));

  // Each panel gets a vertical layout without margins, so widgets can be appended to it by
  // layout().
  const auto MakePanel = [this](const char* Name) {
    auto* Panel = new QWidget(this);
    Panel->setObjectName(QString::fromLatin1(Name));
    auto* Layout = new QVBoxLayout(Panel);
    Layout->setContentsMargins(0, 0, 0, 0);
    return Panel;
  };
  const auto MakeRadio = [](QWidget* Parent, const char* Name, const char* Caption) {
    auto* Radio = new QRadioButton(QString::fromLatin1(Caption), Parent);
    Radio->setObjectName(QString::fromLatin1(Name));
    Parent->layout()->addWidget(Radio);
    return Radio;
  };

  pnTop = MakePanel("pnTop");
  gbMode = new QGroupBox(FormText("Compare mode"), pnTop);
  gbMode->setObjectName(QStringLiteral("gbMode"));
  // MakeRadio appends to Parent->layout(), so the group box needs its layout before the first
  // radio button is made.
  new QVBoxLayout(gbMode);
  rbNewer = MakeRadio(gbMode, "rbNewer", TextId("Backup only files with newer timestamps"));
  rbExact = MakeRadio(gbMode, "rbExact", TextId("Backup all files with differing timestamps"));
  rbSizeOnly =
      MakeRadio(gbMode, "rbSizeOnly", TextId("Backup all files with differing sizes, ignore timestamps"));
  rbTimeSize = MakeRadio(gbMode, "rbTimeSize",
                         TextId("Backup all files with differing timestamps or differing sizes"));
  // cmNewer is checked until Execute sets the stored mode.
  rbNewer->setChecked(true);
  pnTop->layout()->addWidget(gbMode);

  pnCenter = MakePanel("pnCenter");
  gbTime = new QGroupBox(FormText("Timestamp comparison"), pnCenter);
  gbTime->setObjectName(QStringLiteral("gbTime"));
  cbDstIgnore = new QCheckBox(FormText("Ignore 1 hour winter/summer time difference"), gbTime);
  cbDstIgnore->setObjectName(QStringLiteral("cbDstIgnore"));
  auto* Label5 = new QLabel(FormText("Time comparison tolerance in s:"), gbTime);
  Label5->setObjectName(QStringLiteral("Label5"));
  // The up-down stands beside its edit by itself, so both sit in a box of
  // their own size.
  auto* DiffBox = new QWidget(gbTime);
  reTimeDiff = new TRangeEdit(DiffBox);
  reTimeDiff->setObjectName(QStringLiteral("reTimeDiff"));
  reTimeDiff->setToolTip(FormText("Number of seconds"));
  // The edit accepts MinTimeDiff to MaxTimeDiff, which is 1 to 7200 seconds, and starts at 2 until
  // Execute sets the caller's value.
  reTimeDiff->SetRange(MinTimeDiff, MaxTimeDiff);
  reTimeDiff->SetValue(2);
  udTimeDiff = new TNumUpDown(DiffBox);
  udTimeDiff->setObjectName(QStringLiteral("udTimeDiff"));
  // The edit is five digits wider than its minimum size hint. The box around it gets a fixed size,
  // the edit's width plus the up-down's and the edit's height, because the two inside are placed
  // by geometry and not by a layout.
  const int EditWidth = reTimeDiff->fontMetrics().horizontalAdvance(QStringLiteral("00000")) +
                        reTimeDiff->minimumSizeHint().width();
  reTimeDiff->setGeometry(0, 0, EditWidth, reTimeDiff->sizeHint().height());
  udTimeDiff->SetAssociate(reTimeDiff);
  DiffBox->setFixedSize(EditWidth + udTimeDiff->width(), reTimeDiff->height());
  Label5->setBuddy(reTimeDiff);
  auto* DiffRow = new QHBoxLayout;
  DiffRow->addWidget(Label5);
  DiffRow->addWidget(DiffBox);
  DiffRow->addStretch();
  auto* TimeLayout = new QVBoxLayout(gbTime);
  TimeLayout->addWidget(cbDstIgnore);
  TimeLayout->addLayout(DiffRow);
  pnCenter->layout()->addWidget(gbTime);

  pnBottom = new QWidget(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  auto* OKBtn = new QPushButton(FormText("OK"), pnBottom);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  auto* CancelBtn = new QPushButton(FormText("Cancel"), pnBottom);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  auto* Buttons = new QHBoxLayout(pnBottom);
  Buttons->setContentsMargins(0, 0, 0, 0);
  Buttons->addStretch();
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);
  SetModalResult(OKBtn, mrOk);
  SetModalResult(CancelBtn, mrCancel);
  SetDefaultButton(OKBtn);
  SetCancelButton(CancelBtn);

  auto* Form = new QVBoxLayout(this);
  // With a fixed size constraint the dialog takes its layout's size hint. Hiding panels or buttons
  // in Execute therefore shrinks it once adjustSize runs.
  Form->setSizeConstraint(QLayout::SetFixedSize);
  Form->addWidget(pnTop);
  Form->addWidget(pnCenter);
  Form->addWidget(pnBottom);

  TranslateWidgetTexts(this, "KeldraRestore");
  SetReadOnlyTabStops(this, true);
}

bool TTimeCompareDialog::Execute(const QPoint& Pos, bool BottomPos, bool IsBackup, bool NoSzComp, int& AMode,
                                 int& ADiff, bool& ADlSt)
{
  // Unattended, the dialog is never shown and the values stay as they were. The default answer is
  // Cancel, so the result is false unless the given answer is OK.
  int Answer = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(windowTitle(), gbTime->title()), mrCancel, Answer))
    return Answer == mrOk;

  reTimeDiff->SetValue(ADiff);
  cbDstIgnore->setChecked(ADlSt);
  // Without IsBackup the mode panel is hidden and Mode is cmNewer, which is what AMode receives on
  // OK.
  pnTop->setVisible(IsBackup);
  rbTimeSize->setVisible(!NoSzComp);
  rbSizeOnly->setVisible(!NoSzComp);
  const TCompareMode Mode = IsBackup ? CompareModeOf(AMode) : cmNewer;
  // The array follows the enum's order, so the mode indexes its button: cmTimeSize (2) picks
  // rbTimeSize. Mode is always 0 to 3 here because CompareModeOf maps any other value to cmNewer.
  QRadioButton* const ModeButtons[] = {rbNewer, rbExact, rbTimeSize, rbSizeOnly};
  ModeButtons[Mode]->setChecked(true);
  adjustSize();
  // A negative x or y means no position was given.
  if (Pos.x() < 0 || Pos.y() < 0)
    PlaceFormAt(this, ScreenCenterPos, false);
  else
    PlaceFormAt(this, Pos, BottomPos);
  reTimeDiff->setFocus();

  // The guard notices if the dialog was deleted while exec() ran its own event loop. In that case
  // none of its controls may be read.
  const QPointer<TTimeCompareDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  // Enter may close the form while the field holds a number out of range.
  ADiff = int(ClampToRange(reTimeDiff->Value(), MinTimeDiff, MaxTimeDiff));
  ADlSt = cbDstIgnore->isChecked();
  // The buttons are tested in order, and when none of them matches the result is cmNewer, so AMode
  // always gets one of the four modes.
  AMode = rbExact->isChecked()      ? cmExact
          : rbTimeSize->isChecked() ? cmTimeSize
          : rbSizeOnly->isChecked() ? cmSizeOnly
                                    : cmNewer;
  return true;
}

bool TTimeCompareDialog::Execute(const QPoint& Pos, int& ADiff, bool& ADlSt)
{
  // A local receives the mode. With IsBackup false it comes back as cmNewer and is dropped.
  int Mode = cmNewer;
  return Execute(Pos, false, false, false, Mode, ADiff, ADlSt);
}

#include "moc_TimeCompareDlg.cpp"
