#pragma once

#include "dialogs/SelectDlg.h"
#include "dialogs/TKeldraDialog.h"

#include <QString>

class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The outcome of a test mail, with the protocol log to look at or delete.
class TMailTestDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TMailTestDialog(QWidget* Parent = nullptr);

  // Shows ACaption (lines broken by CR LF) beside the picture of DlgType
  // (none for mtCustom), sized to the text, centred on the screen; ALogFile
  // is the log the buttons work on. Returns true.
  bool Execute(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType);

protected:
  void FormShow() override;

private:
  void btnShowClick();
  void btnDeleteClick();

  QLabel* imgIcon;
  TDialogText* stInfo;
  QGroupBox* gbLog;
  QPushButton* btnShow;
  QPushButton* btnDelete;
  QPushButton* OKBtn;
  QHBoxLayout* TextRow;
  QHBoxLayout* BottomRow;
  QString lfn;
};

// Runs the program's one TMailTestDialog, made on first use and kept until
// the application quits. Unattended the text goes to stderr and the log.
void ShowMailTestResult(const QString& ACaption, const QString& ALogFile, TMsgDlgType DlgType);
