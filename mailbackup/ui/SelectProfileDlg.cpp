/*
 * Lets the user confirm or choose a Thunderbird profile. SelectProfile decides what is shown:
 * nothing for an empty list, an information box for a single profile, and for several either the
 * answer given without a dialog or TSelectProfileDialog. The dialog lists each profile's display
 * name and keeps its list index on the item, so that the chosen row maps back to the raw Name. In
 * every case the candidate is looked up again with IndexOf before AProfile is set.
 */
#include "mailbackup/ui/SelectProfileDlg.h"

#include "common/ExtSysUtils.h"
#include "dialogs/ReadableColors.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"
#include "mailbackup/core/MailTexts.h"
#include "mailbackup/core/ThunderbirdProfiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TSelectProfileDialog::TSelectProfileDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"SelectProfileDialog"_s);
  setWindowTitle(KeldraMailText("Multiple profiles found"));
  auto* Label = new QLabel(KeldraMailText("Select Thunderbird profile:"), this);
  Label->setObjectName(u"laProfiles"_s);
  lbProfiles = new QListWidget(this);
  lbProfiles->setObjectName(u"lbProfiles"_s);
  Label->setBuddy(lbProfiles);
  MakeOkCancel(OKBtn, CancelBtn, DialogsText("&OK"), DialogsText("&Cancel"));
  OKBtn->setIcon(ButtonGlyph(QStyle::SP_DialogOkButton, OKBtn));
  CancelBtn->setIcon(ButtonGlyph(QStyle::SP_DialogCancelButton, CancelBtn));
  // A double-click on a profile acts as OK.
  connect(lbProfiles, &QListWidget::itemDoubleClicked, this, [this] { done(mrOk); });

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Label);
  Layout->addWidget(lbProfiles, 1);
  Layout->addLayout(Buttons);
  resize(320, 240);
}

bool TSelectProfileDialog::Execute(const QPoint& APos, TProfileList& ProfList, QString& AProfile)
{
  PlaceFormAt(this, APos.x() < 0 || APos.y() < 0 ? ScreenCenterPos : APos, false);
  lbProfiles->clear();
  for (int Index = 0; Index < ProfList.Count(); ++Index) {
    auto* Item = new QListWidgetItem(ProfList.Profile(Index).ProfileName, lbProfiles);
    // The row is mapped back to ProfList by this index, never by its text.
    Item->setData(Qt::UserRole, Index);
  }
  // AProfile is set to the default here even when the user then cancels.
  if (AProfile.isEmpty())
    AProfile = ProfList.DefaultProfile();
  const QString Shown = ProfList.ProfileDisplayName(AProfile);
  // Shown is matched case-insensitively and the first match wins; when nothing matches, row 0 is
  // selected.
  int Selected = 0;
  for (int Row = 0; Row < lbProfiles->count(); ++Row)
    if (lbProfiles->item(Row)->text().compare(Shown, Qt::CaseInsensitive) == 0) {
      Selected = Row;
      break;
    }
  if (lbProfiles->count() > 0)
    lbProfiles->setCurrentRow(Selected);
  lbProfiles->setFocus();
  // The dialog may be destroyed while exec runs; the guard keeps its members from being used
  // afterwards.
  const QPointer<TSelectProfileDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  const QListWidgetItem* Item = lbProfiles->currentItem();
  // With no current item, index 0 is used; an index out of range leaves AProfile as it was but
  // still returns true.
  const int Index = Item ? Item->data(Qt::UserRole).toInt() : 0;
  if (Index >= 0 && Index < ProfList.Count())
    AProfile = ProfList.Name(Index);
  return true;
}

bool SelectProfile(const QPoint& APos, TProfileList& ProfList, QString& AProfile)
{
  if (ProfList.Count() == 0)
    return false;
  // Candidate is a copy, so AProfile changes only when a profile is found in the list.
  QString Candidate = AProfile.isEmpty() ? ProfList.DefaultProfile() : AProfile;
  if (ProfList.Count() == 1) {
    InfoDialogAt(APos,
                 u'|' + FormatSafe(KeldraMailText("Single Thunderbird profile \"%s\" found!"),
                                   {ProfList.GetProfileName(Candidate)}),
                 dmActiveForm);
  } else {
    int Answer = mrCancel;
    // When no dialog may be shown, the answer defaults to Cancel, so only an answer of OK goes on.
    if (AnswerWithoutDialog(UnattendedText(KeldraMailText("Multiple profiles found"),
                                           KeldraMailText("Select Thunderbird profile:")),
                            mrCancel, Answer)) {
      if (Answer != mrOk)
        return false;
    } else {
      // The QPointer becomes null if the dialog is destroyed during Execute, and deleting null
      // does nothing.
      const QPointer<TSelectProfileDialog> Dialog = new TSelectProfileDialog(DialogParent());
      const bool Chosen = Dialog->Execute(APos, ProfList, Candidate);
      delete Dialog.data();
      if (!Chosen)
        return false;
    }
  }
  // A candidate that is not in the list returns false, even after the single-profile box has named
  // it.
  const int Index = ProfList.IndexOf(Candidate);
  if (Index < 0)
    return false;
  AProfile = ProfList.Name(Index);
  return true;
}

#include "moc_SelectProfileDlg.cpp"
