#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

// A message with an icon and a list of detail lines that the user shows and
// hides with "Details": the summary of a restore with its errors.

enum TInfoIcon
{
  iiInfo,
  iiError
};

// The list of details is this high when shown.
inline constexpr int DetailListHeight = 94;

// The client height of the dialog: the top part alone, or with the list
// below it.
int DetailClientHeight(int TopHeight, bool ShowDetails);

class TDetailInfoDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TDetailInfoDialog(QWidget* Parent = nullptr);

  // Shows Info with InfoIcon under the caption Title ("Information" when
  // empty); Details are listed on request. Opens with the list hidden.
  void Execute(const QPoint& Apos, const QString& Title, const QString& Info, TInfoIcon InfoIcon,
               const QStringList& Details);

  bool ShowDetails() const { return FShowDetails; }

private:
  void DetailsClick();
  void ApplyDetails();

  QWidget* pnTop;
  QLabel* imIcon;
  QLabel* laInfo;
  QPushButton* btDetails;
  QPushButton* OKBtn;
  QListWidget* lbDetails;
  bool FShowDetails = false;
};

// Execute on a dialog of its own.
void ShowDetailInfo(const QPoint& Apos, const QString& Title, const QString& Info, TInfoIcon InfoIcon,
                    const QStringList& Details);
