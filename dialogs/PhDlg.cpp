#include "dialogs/PhDlg.h"

#include "common/PlaceHolders.h"
#include "dialogs/NumberEd.h"
#include "dialogs/WinUtils.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// The caption of the destination drive was once misspelt; catalogs made for
// that spelling still translate it.
constexpr const char* DestinationDrive = TextId("Drive of destination");
constexpr const char* DestinationDriveOldId = TextId("Drive of destinatiom");

constexpr std::array<const char*, 12> DateCaptions = {TextId("Date (e.g. 2010-12-04)"),
                                                      TextId("Year and week (e.g. 2009-53)"),
                                                      TextId("Short day of the week (e.g. Mon,Tue)"),
                                                      TextId("Long day of the week (e.g. Monday)"),
                                                      TextId("Number of day of week (Monday = 1)"),
                                                      TextId("Day of year (001 .. 365)"),
                                                      TextId("Week of year (01 .. 53)"),
                                                      TextId("Day of month (01 .. 31)"),
                                                      TextId("Week of month (1 .. 6)"),
                                                      TextId("Month of year (01 .. 12)"),
                                                      TextId("Name of month (e.g. January)"),
                                                      TextId("Year (e.g. 2010)")};

// The first alternating item of the time page.
constexpr int FirstCycleItem = 3;

// Captions paired in order with the entries of Table.
template <size_t N>
std::vector<TPhItem> ItemsOf(std::initializer_list<const char*> Captions,
                             const std::array<const char*, N>& Table)
{
  std::vector<TPhItem> Items;
  for (const char* Caption : Captions)
    Items.push_back({Caption, Table.at(Items.size()), -1});
  return Items;
}

std::vector<TPhItem> DateItems()
{
  std::vector<TPhItem> Items;
  for (size_t I = 0; I < DateCaptions.size(); ++I)
    Items.push_back({DateCaptions[I], DatePlaceholders[I], -1});
  return Items;
}

std::vector<TPhItem> operator+(std::vector<TPhItem> Items, const std::vector<TPhItem>& More)
{
  Items.insert(Items.end(), More.begin(), More.end());
  return Items;
}

std::vector<TPhItem> CommandItems(int Count)
{
  const std::vector<TPhItem> All =
      ItemsOf({TextId("Filename of task"), TextId("Destination path"), TextId("Name of zip archive"),
               TextId("System directory"), TextId("Backup task path"), TextId("Keldra path"),
               TextId("User name"), TextId("Password"), TextId("Log file"), TextId("Backup status")},
              CommandPlaceholders);
  return std::vector<TPhItem>{{TextId("Date and time"), nullptr, ppDateTime}} +
         std::vector<TPhItem>(All.begin(), All.begin() + Count);
}

std::vector<TPhItem> LogItems(int Count)
{
  const std::vector<TPhItem> All =
      ItemsOf({TextId("Date (e.g. 2010-12-04)"), TextId("Time (000000 .. 235959)"),
               TextId("Year and week (e.g. 2009-53)"), TextId("Year and month (e.g. 2019-07)"),
               TextId("Year (e.g. 2010)"), TextId("User name"), TextId("Computer name"),
               TextId("Destination path"), DestinationDrive, TextId("Volume name of destination")},
              LogNamePlaceholders);
  return {All.begin(), All.begin() + Count};
}

std::array<TPhPageInfo, PhPageCount> MakePages()
{
  std::vector<TPhItem> Portable{{TextId("Device name"), DevicePlaceholders[0], -1}};
  for (size_t I = 0; I < DateCaptions.size(); ++I)
    Portable.push_back({DateCaptions[I], DevicePlaceholders.at(I + 1), -1});
  return {{
      {"DaPlaceHolderRG", DateItems() + std::vector<TPhItem>{{TextId("Other"), nullptr, ppTime}}, 0},
      {"TmPlaceHolderRG",
       ItemsOf({TextId("Time (000000 .. 235959)"), TextId("Hour (00 .. 23)"), TextId("Minute (00 .. 59)"),
                TextId("Alternating days:"), TextId("Alternating weeks:"), TextId("Alternating months:"),
                TextId("Alternating versions:"), TextId("User name"), TextId("Computer name"),
                TextId("Volume name of source"), TextId("Backup mode")},
               TimePlaceholders) +
           std::vector<TPhItem>{{TextId("Other"), nullptr, ppDateTime}},
       0},
      {"PaPlaceHolderRG",
       ItemsOf({TextId("My Documents"), TextId("Application data"), TextId("User profile"), TextId("Desktop"),
                TextId("Favorites"), TextId("Program files"), TextId("Keldra path"), TextId("User name"),
                TextId("Computer name")},
               PathPlaceholders) +
           std::vector<TPhItem>{{TextId("Other environment variables"), nullptr, ppSystem}},
       0},
      {"SyPlaceholderRG",
       ItemsOf({TextId("User application data"), TextId("User local application data"),
                TextId("All users profile"), TextId("Public files"), TextId("Program files"),
                TextId("Common program files"), TextId("Program files (x86)"),
                TextId("Common program files (x86)"), TextId("Program data")},
               EnvPlaceholders),
       0},
      {"MaPlaceHolderRG",
       ItemsOf({TextId("Task name"), TextId("User name"), TextId("Computer name"),
                TextId("Start time of action"), TextId("End time of action"), TextId("Duration of action"),
                TextId("Status of action")},
               ReportPlaceholders),
       0},
      {"PreExPlaceHolderRG", CommandItems(8), 1},
      {"PostExPlaceholderRG", CommandItems(10), 1},
      {"BuLogPlaceholderRG", LogItems(10), 0},
      {"LogPlaceholderRG", LogItems(7), 0},
      {"PortablePlaceholderRG", Portable, 0},
  }};
}

// The destination drive caption in the language chosen: a catalog's
// translation of the old spelling when none knows the caption itself.
QString DestinationDriveText()
{
  const QString Text = DialogsText(DestinationDrive);
  if (Text != QLatin1String(DestinationDrive))
    return Text;
  const QString Old = DialogsText(DestinationDriveOldId);
  return Old == QLatin1String(DestinationDriveOldId) ? Text : Old;
}

} // namespace

const TPhPageInfo& PlaceholderPage(TPhPage Page)
{
  static const std::array<TPhPageInfo, PhPageCount> Pages = MakePages();
  return Pages.at(Page);
}

TPhPage StartPageOf(TPhType APhType)
{
  switch (APhType) {
  case ptPath:
    return ppPath;
  case ptMail:
    return ppMail;
  case ptPreEx:
    return ppPreExec;
  case ptPostEx:
    return ppPostExec;
  case ptBuLog:
    return ppBuLog;
  case ptOtherLog:
    return ppOtherLog;
  case ptPortable:
    return ppPortable;
  case ptTime:
    break;
  }
  return ppDateTime;
}

int CycleMaximum(int Item)
{
  constexpr int Maximum[] = {366, 53, 12, 99};
  const int Cycle = Item - FirstCycleItem;
  return Cycle >= 0 && Cycle < int(std::size(Maximum)) ? Maximum[Cycle] : 0;
}

QString PlaceholderResult(TPhPage Page, int Item, std::int64_t Count)
{
  const std::vector<TPhItem>& Items = PlaceholderPage(Page).Items;
  if (Item < 0 || Item >= int(Items.size()) || !Items[Item].Placeholder)
    return {};
  QString Result = QLatin1String(Items[Item].Placeholder);
  if (Page == ppTime && Result.contains(u'#')) {
    const std::int64_t Held = std::clamp<std::int64_t>(Count, 2, std::max(CycleMaximum(Item), 2));
    Result.replace(u'?', QString::number(Held));
  }
  return Result;
}

// --- TPlaceHolderDialog ---

TPlaceHolderDialog::TPlaceHolderDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Insert placeholder"));
  auto* Form = new QVBoxLayout(this);
  Form->setSizeConstraint(QLayout::SetFixedSize);

  for (int Page = 0; Page < PhPageCount; ++Page) {
    const TPhPageInfo& Info = PlaceholderPage(TPhPage(Page));
    auto* Group = new QGroupBox(FormText("Placeholder for"), this);
    Group->setObjectName(QLatin1String(Info.Name));
    auto* Items = new QVBoxLayout(Group);
    auto* Choices = new QButtonGroup(Group);
    for (int I = 0; I < int(Info.Items.size()); ++I) {
      auto* Choice = new QRadioButton(QLatin1String(Info.Items[I].Caption), Group);
      Items->addWidget(Choice);
      Choices->addButton(Choice, I);
    }
    Choices->button(Info.FirstSelected)->setChecked(true);
    connect(Choices, &QButtonGroup::idToggled, this, [this, Page](int Id, bool Checked) {
      if (Checked)
        ItemSelected(TPhPage(Page), Id);
    });
    Group->hide();
    Form->addWidget(Group);
    FGroups << Group;
    FChoices << Choices;
  }

  // The count of the alternating items stands right of the item chosen, in
  // room the time page keeps free for it.
  QGroupBox* TimeGroup = FGroups[ppTime];
  FCycle = new QWidget(TimeGroup);
  reCycle = new TRangeEdit(FCycle);
  reCycle->setObjectName(QStringLiteral("reCycle"));
  reCycle->SetRange(2, 99);
  reCycle->SetValue(2);
  udCycle = new TNumUpDown(FCycle);
  udCycle->setObjectName(QStringLiteral("udCycle"));
  const int EditWidth =
      reCycle->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + reCycle->minimumSizeHint().width();
  reCycle->setGeometry(0, 0, EditWidth, reCycle->sizeHint().height());
  udCycle->SetAssociate(reCycle);
  FCycle->setFixedSize(EditWidth + udCycle->width(), reCycle->height());
  FCycle->hide();
  QMargins Margins = TimeGroup->layout()->contentsMargins();
  Margins.setRight(Margins.right() + TimeGroup->layout()->spacing() + FCycle->width());
  TimeGroup->layout()->setContentsMargins(Margins);

  pnBottom = new QWidget(this);
  pnBottom->setObjectName(QStringLiteral("pnBottom"));
  auto* Buttons = new QHBoxLayout(pnBottom);
  Buttons->setContentsMargins(0, 0, 0, 0);
  MakeOkCancel(OKBtn, CancelBtn, FormText("&OK"), FormText("&Cancel"), pnBottom);
  Buttons->addStretch();
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);
  Form->addWidget(pnBottom);

  TranslateForm();
  for (QAbstractButton* Choice : FChoices[ppBuLog]->buttons())
    if (Choice->text() == DialogsText(DestinationDrive))
      Choice->setText(DestinationDriveText());

  // Every page as wide as the widest, so the form keeps its width.
  int Width = 0;
  for (const QGroupBox* Group : std::as_const(FGroups))
    Width = std::max(Width, Group->sizeHint().width());
  for (QGroupBox* Group : std::as_const(FGroups))
    Group->setMinimumWidth(Width);
  ShowPage(ppDateTime);
}

QString TPlaceHolderDialog::Execute(const QPoint& APos, TPhType APhType, const QString& AAction)
{
  PlaceFormAt(this, APos.x() < 0 || APos.y() < 0 ? ScreenCenterPos : APos, false);
  if (APhType == ptMail) {
    // A long action is cut to the width of the pages, its whole text the
    // group's tool tip.
    QGroupBox* Group = FGroups[ppMail];
    const QString Title = DialogsText("Placeholder for") + QLatin1Char(' ') + AAction;
    const QString Shown = ShortenTextToWidth(
        Title,
        [Group](const QString& Text) {
          Group->setTitle(Text);
          return Group->minimumSizeHint().width();
        },
        Group->minimumWidth());
    Group->setTitle(Shown);
    Group->setToolTip(Shown == Title ? QString() : Title);
  }
  ShowPage(StartPageOf(APhType));
  const QPointer<TPlaceHolderDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return {};
  return PlaceholderResult(FPage, SelectedItem(FPage), reCycle->Value());
}

void TPlaceHolderDialog::ShowPage(TPhPage Page)
{
  FPage = Page;
  for (int I = 0; I < PhPageCount; ++I)
    FGroups[I]->setVisible(I == Page);
  if (QAbstractButton* Chosen = FChoices[Page]->checkedButton())
    Chosen->setFocus();
}

int TPlaceHolderDialog::SelectedItem(TPhPage Page) const
{
  return FChoices[Page]->checkedId();
}

void TPlaceHolderDialog::ItemSelected(TPhPage Page, int Item)
{
  const TPhItem& Chosen = PlaceholderPage(Page).Items.at(Item);
  if (Chosen.Page >= 0) {
    const auto Target = TPhPage(Chosen.Page);
    FChoices[Target]->button(0)->setChecked(true);
    ShowPage(Target);
    return;
  }
  if (Page != ppTime)
    return;
  const int Maximum = CycleMaximum(Item);
  FCycle->setVisible(Maximum > 0);
  if (Maximum == 0)
    return;
  reCycle->SetMaxValue(Maximum);
  const QAbstractButton* Row = FChoices[ppTime]->button(Item);
  const int Left = Row->geometry().right() + 1 + FGroups[ppTime]->layout()->spacing();
  FCycle->move(Left, Row->geometry().center().y() - FCycle->height() / 2);
}

QString SelectPlaceholder(const QPoint& APos, TPhType APhType, const QString& AAction)
{
  int Result = mrCancel;
  if (AnswerWithoutDialog(DialogsText("Insert placeholder"), mrCancel, Result)) {
    if (Result != mrOk)
      return {};
    const TPhPage Page = StartPageOf(APhType);
    return PlaceholderResult(Page, PlaceholderPage(Page).FirstSelected, 2);
  }
  const QPointer<TPlaceHolderDialog> Dialog = new TPlaceHolderDialog(DialogParent());
  const QString Text = Dialog->Execute(APos, APhType, AAction);
  delete Dialog.data();
  return Text;
}

#include "moc_PhDlg.cpp"
