// The settings controls of the main window: destination, file processing,
// time slot, filter, overwrite choice, and the reset of them all.

#include "device/ui/DeviceMain.h"

#include "common/BuConsts.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"
#include "device/ui/DeviceWidgets.h"
#include "engine/TextFilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using Device::TMainForm;

namespace {

using namespace Qt::StringLiterals;

// The position of each entry is its combo index, and that index is the time mode itself:
// ShowTimeSlot selects the entry by P.Mode and ArrangeTimeSlotControls switches on the current
// index with the tm constants. Changing the order changes which mode each entry stands for.
const char* const TimeSlotItems[] = {TextId("All"),         TextId("All since"),  TextId("All before"),
                                     TextId("Time period"), TextId("Today from"), TextId("Not older than"),
                                     TextId("Older than")};

// A date picker with a calendar popup in DatePickerFormat; ArrangeTimeSlotControls later switches
// FromDate between this and a time-only format.
QDateTimeEdit* MakePicker(QWidget* Parent, const char* Name)
{
  auto* Picker = new QDateTimeEdit(Parent);
  Picker->setObjectName(QString::fromLatin1(Name));
  Picker->setCalendarPopup(true);
  Picker->setDisplayFormat(DatePickerFormat);
  return Picker;
}

} // namespace

// Builds the destination row above four group boxes and connects their signals; most user changes
// end in TaskChanged. Every widget is parented to Panel, which is parented to the window.
QWidget* TMainForm::BuildSettingsPanel()
{
  auto* Panel = MakePanel(this, "pnSettings");

  // The destination.
  auto* DestCaption = MakeLabel(Panel, "lbDestDir", TextId("Destination directory:"));
  // The history keeps at most DestinationHistoryCount entries. Being the label's buddy, the
  // label's mnemonic moves the focus here.
  edDestDir = MakeHistoryCombo(Panel, "edDestDir", DestinationHistoryCount);
  DestCaption->setBuddy(edDestDir);
  bbPhDir = MakeButton(Panel, "bbPhDir", "", TextId("Insert placeholder"), dgPlaceholder);
  bbDestDir = MakeButton(Panel, "bbDestDir", "", TextId("Select backup directory"), dgFolder);
  // The window filters the combo's line edit to track where the caret was, so that bbPhDirClick
  // can insert a placeholder there.
  edDestDir->lineEdit()->installEventFilter(this);
  auto* DestRow = new QHBoxLayout;
  DestRow->addWidget(DestCaption);
  DestRow->addWidget(edDestDir, 1);
  DestRow->addWidget(bbPhDir);
  DestRow->addWidget(bbDestDir);

  // File processing.
  paFileProc = new QGroupBox(FormId("File processing"), Panel);
  paFileProc->setObjectName(u"paFileProc"_s);
  cbComp = MakeCheck(paFileProc, "cbComp", TextId("Compress files"));
  cbZipComp = MakeCheck(paFileProc, "cbZipComp", TextId("as zip"));
  lbComp = MakeLabel(paFileProc, "lbComp", TextId("No compression for these types:"));
  NoCompList = new QListWidget(paFileProc);
  NoCompList->setObjectName(u"NoCompList"_s);
  NoCompList->setToolTip(FormId("File types not to compress"));
  // The types in columns, row by row, three rows in sight.
  NoCompList->setFlow(QListView::LeftToRight);
  NoCompList->setWrapping(true);
  NoCompList->setResizeMode(QListView::Adjust);
  NoCompList->setTextElideMode(Qt::ElideNone);
  NoCompList->setSelectionMode(QAbstractItemView::NoSelection);
  NoCompList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Called while the list is still empty so the list has its three-row height from the start;
  // ShowNoCompList refits it after each refill.
  FitNoCompList();
  lbComp->setBuddy(NoCompList);
  bbNoComp =
      MakeButton(paFileProc, "bbNoComp", "", TextId("Select file types not to be compressed"), dgTypes);
  // Row 0 holds the two checks, row 1 the label and the button, row 2 the list across all three
  // columns; the stretch on row 3 keeps the rows at the top.
  auto* Proc = new QGridLayout(paFileProc);
  Proc->setVerticalSpacing(3);
  Proc->addWidget(cbComp, 0, 0);
  Proc->addWidget(cbZipComp, 0, 1, Qt::AlignLeft);
  Proc->addWidget(lbComp, 1, 0, 1, 2);
  Proc->addWidget(bbNoComp, 1, 2);
  Proc->addWidget(NoCompList, 2, 0, 1, 3);
  Proc->setColumnStretch(1, 1);
  Proc->setRowStretch(3, 1);

  // Time slot.
  gbTimeSlot = new QGroupBox(FormId("Time slot"), Panel);
  gbTimeSlot->setObjectName(u"gbTimeSlot"_s);
  cbTimeSlot = new QComboBox(gbTimeSlot);
  cbTimeSlot->setObjectName(u"cbTimeSlot"_s);
  // Filled in array order, so the index of each entry equals its mode.
  for (const char* Item : TimeSlotItems)
    cbTimeSlot->addItem(DeviceText(Item));
  lbFrom = MakeLabel(gbTimeSlot, "lbFrom", TextId("from:"));
  lbTo = MakeLabel(gbTimeSlot, "lbTo", TextId("to:"));
  FromDate = MakePicker(gbTimeSlot, "FromDate");
  ToDate = MakePicker(gbTimeSlot, "ToDate");
  lbFrom->setBuddy(FromDate);
  lbTo->setBuddy(ToDate);
  // The up-down stands beside its edit by itself, so both sit in a box of
  // their own size.
  auto* DaysBox = MakePanel(gbTimeSlot, "pnDays");
  reDays = new TRangeEdit(DaysBox);
  reDays->setObjectName(u"reDays"_s);
  // Same range that ReadTimeSlotControls clamps to when it reads the value back; 7 is the value
  // until settings are shown.
  reDays->SetRange(1, 9999);
  reDays->SetValue(7);
  udDays = new TNumUpDown(DaysBox);
  udDays->setObjectName(u"udDays"_s);
  // Room for five digits plus the edit's own minimum width (frame and margins), so four-digit
  // values are never cut.
  const int EditWidth =
      reDays->fontMetrics().horizontalAdvance(u"00000"_s) + reDays->minimumSizeHint().width();
  reDays->setGeometry(0, 0, EditWidth, reDays->sizeHint().height());
  udDays->SetAssociate(reDays);
  // The box is fixed to edit plus up-down, so the grid cannot stretch the edit away from its
  // up-down.
  DaysBox->setFixedSize(EditWidth + udDays->width(), reDays->height());
  lbDays = MakeLabel(gbTimeSlot, "lbDays", TextId("days"));
  lbDays->setBuddy(reDays);
  auto* Slot = new QGridLayout(gbTimeSlot);
  Slot->setVerticalSpacing(3);
  Slot->addWidget(cbTimeSlot, 0, 0, 1, 3);
  Slot->addWidget(lbFrom, 1, 0);
  Slot->addWidget(FromDate, 1, 1);
  Slot->addWidget(lbTo, 2, 0);
  Slot->addWidget(ToDate, 2, 1);
  auto* DaysRow = new QHBoxLayout;
  DaysRow->addWidget(DaysBox);
  DaysRow->addWidget(lbDays);
  DaysRow->addStretch();
  // The days row shares row 1, column 1 with FromDate; ArrangeTimeSlotControls never shows both in
  // any mode, so they do not overlap.
  Slot->addLayout(DaysRow, 1, 1, 1, 2);
  Slot->setColumnStretch(2, 1);
  Slot->setRowStretch(3, 1);

  // Filter.
  gbFilter = new QGroupBox(FormId("Filter"), Panel);
  gbFilter->setObjectName(u"gbFilter"_s);
  edFilterMask = MakeEdit(gbFilter, "edFilterMask");
  // Only ShowFilterText writes this text; the filter itself is changed through FilterBtn.
  edFilterMask->setReadOnly(true);
  edFilterMask->setToolTip(FormId("Filter for filenames"));
  lbRegular = MakeLabel(gbFilter, "lbRegular", TextId("As regular expression"));
  FilterBtn = MakeButton(gbFilter, "FilterBtn", TextId("Settings"), TextId("Edit filename filter"), dgFilter);
  auto* FilterLayout = new QGridLayout(gbFilter);
  FilterLayout->setVerticalSpacing(3);
  FilterLayout->addWidget(edFilterMask, 0, 0, 1, 2);
  FilterLayout->addWidget(lbRegular, 1, 0);
  FilterLayout->addWidget(FilterBtn, 1, 1, Qt::AlignRight);
  FilterLayout->setColumnStretch(0, 1);
  FilterLayout->setRowStretch(2, 1);

  // Overwrite.
  rgOverwrite = new QGroupBox(FormId("Overwrite"), Panel);
  rgOverwrite->setObjectName(u"rgOverwrite"_s);
  rbOlder = MakeRadio(rgOverwrite, "rbOlder", TextId("existing files when older"));
  rbAll = MakeRadio(rgOverwrite, "rbAll", TextId("all existing files"));
  rbNone = MakeRadio(rgOverwrite, "rbNone", TextId("no existing files"));
  // The default choice; bbResetClick sets it again.
  rbOlder->setChecked(true);
  cbArchive = MakeCheck(rgOverwrite, "cbArchive", TextId("Set archive bit"));
  cbArchive->setToolTip(
      FormId("This system keeps no archive bit: the choice is kept for the task and has no effect"));
  auto* OverwriteLayout = new QVBoxLayout(rgOverwrite);
  OverwriteLayout->setSpacing(2);
  OverwriteLayout->addWidget(rbOlder);
  OverwriteLayout->addWidget(rbAll);
  OverwriteLayout->addWidget(rbNone);
  OverwriteLayout->addWidget(cbArchive);
  OverwriteLayout->addStretch();

  // Stretch 3:3:3:2 gives the overwrite box the smallest share of any width left over.
  auto* Groups = new QHBoxLayout;
  Groups->addWidget(paFileProc, 3);
  Groups->addWidget(gbTimeSlot, 3);
  Groups->addWidget(gbFilter, 3);
  Groups->addWidget(rgOverwrite, 2);
  auto* Layout = new QVBoxLayout(Panel);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(4);
  Layout->addLayout(DestRow);
  Layout->addLayout(Groups);

  // FFilling is set while settings are shown in the controls, so only a user's edit marks the task
  // changed.
  connect(edDestDir, &QComboBox::editTextChanged, this, [this] {
    if (!FFilling)
      TaskChanged();
  });
  connect(bbPhDir, &QPushButton::clicked, this, &TMainForm::bbPhDirClick);
  connect(bbDestDir, &QPushButton::clicked, this, &TMainForm::bbDestDirClick);
  // Either check can change what is visible: unchecking cbComp hides the zip check, the list and
  // its button, and clears the zip choice.
  for (QCheckBox* Box : {cbComp, cbZipComp})
    connect(Box, &QCheckBox::clicked, this, [this] {
      UpdateCompressionControls();
      TaskChanged();
    });
  connect(bbNoComp, &QPushButton::clicked, this, &TMainForm::bbNoCompClick);
  // activated comes only from a user's choice, not from setCurrentIndex in ShowTimeSlot.
  connect(cbTimeSlot, &QComboBox::activated, this, &TMainForm::cbTimeSlotChange);
  // dateTimeChanged also fires on programmatic changes, so both handlers return while FFilling is
  // set.
  connect(FromDate, &QDateTimeEdit::dateTimeChanged, this, &TMainForm::FromDateChange);
  connect(ToDate, &QDateTimeEdit::dateTimeChanged, this, &TMainForm::ToDateChange);
  // textEdited fires for typing only, not for SetValue.
  connect(reDays, &QLineEdit::textEdited, this, [this] { TaskChanged(); });
  connect(udDays, &TNumUpDown::UpClicked, this, [this] { TaskChanged(); });
  connect(udDays, &TNumUpDown::DownClicked, this, [this] { TaskChanged(); });
  connect(FilterBtn, &QPushButton::clicked, this, &TMainForm::FilterBtnClick);
  for (QRadioButton* Radio : {rbOlder, rbAll, rbNone})
    connect(Radio, &QRadioButton::clicked, this, [this] { TaskChanged(); });
  return Panel;
}

// Watches two objects: the device group box, for its size, and the destination's line edit, for
// its caret.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
  // Queued, so FitDeviceInfo runs once the resize has been handled and not in the middle of it.
  if (Watched == gbDevice && Event->type() == QEvent::Resize)
    QMetaObject::invokeMethod(
        this, [this] { FitDeviceInfo(); }, Qt::QueuedConnection);
  // Where a placeholder goes: entering the field forgets the place, leaving
  // it keeps the caret's place unless one is kept, every key sets it.
  if (edDestDir && Watched == edDestDir->lineEdit()) {
    // Example: the user clicks at position 5 and then moves to bbPhDir. Leave stores 5, and the
    // FocusOut that follows keeps it, because a kept place is non-zero.
    switch (Event->type()) {
    case QEvent::FocusIn:
    case QEvent::Enter:
      FDestCaret = 0;
      break;
    case QEvent::FocusOut:
    case QEvent::Leave:
      if (FDestCaret == 0)
        FDestCaret = edDestDir->lineEdit()->cursorPosition();
      break;
    case QEvent::KeyRelease:
      FDestCaret = edDestDir->lineEdit()->cursorPosition();
      break;
    default:
      break;
    }
  }
  // The filter never consumes an event; every event goes on to its target.
  return QWidget::eventFilter(Watched, Event);
}

// --- File processing ---

void TMainForm::UpdateCompressionControls()
{
  // The zip check, the list and its button matter only when compressing. Clearing the zip check on
  // the way out keeps a hidden zip choice from staying set.
  const bool Compress = cbComp->isChecked();
  for (QWidget* Control : std::initializer_list<QWidget*>{cbZipComp, lbComp, NoCompList, bbNoComp})
    Control->setVisible(Compress);
  if (!Compress)
    cbZipComp->setChecked(false);
}

void TMainForm::FitNoCompList()
{
  // Columns as wide as the widest entry; whole rows only, three of them: the
  // list scrolls by rows, and a row cut at the bottom would look like all
  // there is.
  const QFontMetrics Metrics = NoCompList->fontMetrics();
  // The sample text sets a minimum column width, which holds even for an empty list or short
  // types.
  int Width = Metrics.horizontalAdvance(u"xlsmm"_s);
  for (int I = 0; I < NoCompList->count(); ++I)
    Width = std::max(Width, Metrics.horizontalAdvance(NoCompList->item(I)->text()));
  // Example: with a widest entry of 40 px and a line height of 14 px, each cell is 50×16, and the
  // list is 48 px plus twice the frame high.
  const QSize Grid(Width + 10, Metrics.height() + 2);
  NoCompList->setGridSize(Grid);
  NoCompList->setFixedHeight(3 * Grid.height() + 2 * NoCompList->frameWidth());
}

void TMainForm::ShowNoCompList()
{
  NoCompList->clear();
  if (FSettings.NoCompTypes.isEmpty())
    NoCompList->addItem(DeviceText("<none>"));
  for (const QString& Type : FSettings.NoCompTypes)
    NoCompList->addItem(Type.isEmpty() ? DeviceText("<no ext.>") : Type);
  FitNoCompList();
}

void TMainForm::bbNoCompClick()
{
  // The type of files without an extension is an empty entry, shown by its
  // name in the list as in the window.
  const QString NoExtension = DeviceText("<no ext.>");
  // A copy, so the settings stay untouched if the dialog is cancelled.
  QStringList Types = FSettings.NoCompTypes;
  for (QString& Type : Types)
    if (Type.isEmpty())
      Type = NoExtension;
  QString Text;
  TSelectOptions Options;
  for (const TSelectOption Option : {soEdit, soOrder, soMulti, soNoConfirm})
    Options.Include(Option);
  // On acceptance Types holds the edited list; the default list is passed as one comma-separated
  // string.
  if (EditStringList(TopRightPosOffset(bbNoComp, QPoint(20, 0)), DeviceText("File types not to compress"),
                     DeviceText("Type"), QString(), Options, 2, tcLower, DefaultNoCompressTypes().join(u','),
                     Types, Text)) {
    // Entries matching the no-extension name, whatever their case and surrounding spaces, become
    // empty again. Example: " <No Ext.> " turns into "".
    for (QString& Type : Types)
      if (Type.trimmed().compare(NoExtension, Qt::CaseInsensitive) == 0)
        Type.clear();
    FSettings.NoCompTypes = NormalisedTypes(Types);
    ShowNoCompList();
  }
  // Runs whether or not the dialog was accepted.
  TaskChanged();
}

// --- Filter ---

void TMainForm::ShowFilterText()
{
  // The label shows only for a regular-expression filter. With the caret at 0 a long description
  // shows its start.
  lbRegular->setVisible(FFilter->Regular());
  edFilterMask->setText(FilterDescription(FFilter->Mode(), FFilter->Filter()));
  edFilterMask->setCursorPosition(0);
}

void TMainForm::FilterBtnClick()
{
  // The text is redrawn and the task marked changed only when the dialog is accepted.
  if (EditFileFilterCentered(DeviceText("Filter for filenames"), DeviceText("Backup files"), true, true,
                             *FFilter)) {
    ShowFilterText();
    TaskChanged();
  }
}

// --- Time slot ---

void TMainForm::ArrangeTimeSlotControls()
{
  // Hides all the slot controls, then shows those the mode needs; tmAll falls to the default case
  // and shows none.
  const int Mode = cbTimeSlot->currentIndex();
  auto* Slot = static_cast<QGridLayout*>(gbTimeSlot->layout());
  for (QWidget* Control :
       std::initializer_list<QWidget*>{lbFrom, lbTo, FromDate, ToDate, reDays->parentWidget(), lbDays})
    Control->hide();
  // In tmToday FromDate edits only a time of day, so it has no calendar popup.
  FromDate->setCalendarPopup(Mode != tmToday);
  FromDate->setDisplayFormat(Mode == tmToday ? TimePickerFormat : DatePickerFormat);
  // A format of time alone fixes the date; a date format frees it again.
  if (Mode != tmToday) {
    FromDate->clearMinimumDate();
    FromDate->clearMaximumDate();
  }
  switch (Mode) {
  case tmNewer:
    FromDate->show();
    break;
  // In tmOlder ToDate moves up into row 1, with no captions; tmSpan puts it back in row 2.
  case tmOlder:
    // The one date stands where the first does.
    Slot->addWidget(ToDate, 1, 1);
    ToDate->show();
    break;
  case tmSpan:
    Slot->addWidget(ToDate, 2, 1);
    for (QWidget* Control : std::initializer_list<QWidget*>{lbFrom, lbTo, FromDate, ToDate})
      Control->show();
    break;
  case tmToday:
    FromDate->show();
    break;
  case tmLastDays:
  case tmPrevDays:
    reDays->parentWidget()->show();
    lbDays->show();
    break;
  default:
    break;
  }
}

// std::exchange keeps the earlier FFilling, so when bbResetClick calls this while already filling,
// the flag stays set afterwards. A stored mode out of range shows as tmAll.
void TMainForm::ShowTimeSlot()
{
  const TTimePeriod& P = FSettings.TimeSlot;
  const bool Filling = std::exchange(FFilling, true);
  FromDate->setDateTime(QDateTime(P.Dat1, P.DayTime));
  // ToDate carries its date only; its time is set to midnight.
  ToDate->setDateTime(QDateTime(P.Dat2, QTime(0, 0)));
  reDays->SetValue(P.Days);
  cbTimeSlot->setCurrentIndex(P.Mode < TimeModeCount ? P.Mode : tmAll);
  ArrangeTimeSlotControls();
  FFilling = Filling;
}

// Reverses ShowTimeSlot. The time of day keeps hours and minutes only, and Days is clamped, so 0
// becomes 1 and 12000 becomes 9999.
void TMainForm::ReadTimeSlotControls()
{
  TTimePeriod& P = FSettings.TimeSlot;
  P.Dat1 = FromDate->date();
  P.Dat2 = ToDate->date();
  P.DayTime = QTime(FromDate->time().hour(), FromDate->time().minute());
  P.Days = int(std::clamp<std::int64_t>(reDays->Value(), 1, 9999));
  P.Mode = TimeModeOf(cbTimeSlot->currentIndex());
}

void TMainForm::cbTimeSlotChange(int Index)
{
  // When the user picks another mode, the dates shown are stored first, then the controls are
  // rearranged; a mode that matches the stored one still marks the task changed.
  if (Index != FSettings.TimeSlot.Mode) {
    ReadTimeSlotControls();
    ArrangeTimeSlotControls();
  }
  TaskChanged();
}

void TMainForm::FromDateChange()
{
  if (FFilling)
    return;
  // A from-date after the to-date moves the to-date to the day after.
  if (cbTimeSlot->currentIndex() != tmToday && FromDate->date() > ToDate->date()) {
    // Set while the handler moves the other date, so ToDateChange does not react to it.
    const bool Filling = std::exchange(FFilling, true);
    ToDate->setDate(FromDate->date().addDays(1));
    FFilling = Filling;
  }
  TaskChanged();
}

void TMainForm::ToDateChange()
{
  if (FFilling)
    return;
  // A to-date before the from-date takes the from-date with it.
  if (FromDate->date() > ToDate->date()) {
    const bool Filling = std::exchange(FFilling, true);
    FromDate->setDate(ToDate->date());
    FFilling = Filling;
  }
  TaskChanged();
}

// --- Destination ---

void TMainForm::bbPhDirClick()
{
  // An empty result means no placeholder was chosen, and nothing changes.
  const QString Placeholder = SelectPlaceholder(BottomRightPos(bbPhDir), ptPortable, QString());
  if (Placeholder.isEmpty())
    return;
  QLineEdit* Edit = edDestDir->lineEdit();
  QString Text = Edit->text();
  // Example: for "/backup" (7 chars), a kept caret of 3 inserts at 3, while 0 or 9 inserts at the
  // end, 7. A caret at the very start counts as none kept.
  const int At = FDestCaret > 0 && FDestCaret <= Text.size() ? FDestCaret : int(Text.size());
  Text.insert(At, Placeholder);
  edDestDir->setEditText(Text);
  // Caret placed after the inserted text; the kept place is forgotten.
  FDestCaret = 0;
  Edit->setFocus();
  Edit->setCursorPosition(At + int(Placeholder.size()));
  TaskChanged();
}

void TMainForm::bbDestDirClick()
{
  // Without a destination the dialog starts in the home folder, not at '/'.
  QString Dir = NearestExistingFolder(DropUnresolvedPathParts(edDestDir->currentText()), QDir::homePath());
  // On success ChooseFolder leaves the choice in Dir, which goes into the history and the edit;
  // cancelling changes nothing.
  if (!ChooseFolder(DeviceText("Select destination directory"), true, false, QString(), Dir))
    return;
  AddToComboHistory(edDestDir, Dir);
  edDestDir->setEditText(Dir);
  TaskChanged();
}

// --- Reset ---

void TMainForm::bbResetClick()
{
  // What the controls hold is lost: Enter keeps it.
  if (!ConfirmDialogAt(TopRightPos(bbReset), DeviceText("Reset to default configuration") + u'?', mbNo,
                       dmActiveForm))
    return;
  // Filling, so the control updates do not each mark the task changed; the single TaskChanged at
  // the end does it.
  const bool Filling = std::exchange(FFilling, true);
  rbOlder->setChecked(true);
  cbComp->setChecked(false);
  cbZipComp->setChecked(false);
  FFilter->SetMode(fmOff);
  // The default slot is built from today's date, then shown by ShowTimeSlot.
  FSettings.TimeSlot = DefaultTimePeriod(QDate::currentDate());
  ShowFilterText();
  ShowTimeSlot();
  // With compression now off, the zip check, the list and its button are hidden.
  UpdateCompressionControls();
  FFilling = Filling;
  // The selection goes back to the folder under the cursor.
  if (QTreeWidgetItem* Current = tvObjects->currentItem()) {
    tvObjects->clearSelection();
    Current->setSelected(true);
    ShowFolderFiles(Current->data(0, Qt::UserRole).toInt());
  }
  TaskChanged();
}
