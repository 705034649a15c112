#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QString>

class QListWidget;
class QPushButton;
class TProfileList;

// The choice of one of several Thunderbird profiles, each shown by its
// name, as Thunderbird shows it; the default is selected first.
class TSelectProfileDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TSelectProfileDialog(QWidget* Parent = nullptr);

  // Shows the profiles of ProfList with AProfile selected (the list's
  // default when empty or not found: the first); centred when a coordinate
  // of APos is negative, else with its top-left corner at APos. On OK
  // AProfile takes the raw name chosen and the result is true.
  bool Execute(const QPoint& APos, TProfileList& ProfList, QString& AProfile);

private:
  QListWidget* lbProfiles;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
};

// The user confirms the profile AProfile (the list's default when empty) or
// chooses another: with one profile an information box names it, with more
// the choice dialog opens; at APos, or centred for CenterPos. True when the
// profile is in the list; AProfile then takes the list's spelling.
// Unattended the dialog answers Cancel.
bool SelectProfile(const QPoint& APos, TProfileList& ProfList, QString& AProfile);
