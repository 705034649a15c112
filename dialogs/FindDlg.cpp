/*
 * Builds the text viewer's find dialog and wires Find Next so that it is enabled only while the
 * search text is not empty and emits Find when clicked. The owner may preset the text and
 * direction with SetFindText and SetDown, calls ShowAt, and after each Find reads FindText and
 * Options. Find Next is the default button and Cancel the cancel button with modal result
 * mrCancel, so Enter and Escape reach them from the edit.
 */
#include "dialogs/FindDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFindDialog::TFindDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(QStringLiteral("FindDialog"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Find"));

  auto* FindLabel = new QLabel(FormText("Fi&nd what:"), this);
  FindEdit = new QLineEdit(this);
  FindEdit->setObjectName(QStringLiteral("FindEdit"));
  FindLabel->setBuddy(FindEdit);
  cbWholeWord = new QCheckBox(FormText("Match &whole word only"), this);
  cbWholeWord->setObjectName(QStringLiteral("cbWholeWord"));
  cbMatchCase = new QCheckBox(FormText("Match &case"), this);
  cbMatchCase->setObjectName(QStringLiteral("cbMatchCase"));

  auto* Direction = new QGroupBox(FormText("Direction"), this);
  rbUp = new QRadioButton(FormText("&Up"), Direction);
  rbUp->setObjectName(QStringLiteral("rbUp"));
  rbDown = new QRadioButton(FormText("&Down"), Direction);
  rbDown->setObjectName(QStringLiteral("rbDown"));
  rbDown->setChecked(true);
  auto* DirectionLayout = new QHBoxLayout(Direction);
  DirectionLayout->addWidget(rbUp);
  DirectionLayout->addWidget(rbDown);

  FindBtn = new QPushButton(FormText("&Find Next"), this);
  FindBtn->setObjectName(QStringLiteral("FindBtn"));
  // The edit starts empty and textChanged fires only on a change, so the button must start
  // disabled; a non-empty SetFindText later enables it through that signal.
  FindBtn->setEnabled(false);
  CancelBtn = new QPushButton(FormText("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  SetModalResult(CancelBtn, mrCancel);
  SetDefaultButton(FindBtn);
  SetCancelButton(CancelBtn);

  auto* Options = new QVBoxLayout;
  Options->addWidget(cbWholeWord);
  Options->addWidget(cbMatchCase);
  Options->addStretch();
  auto* Layout = new QGridLayout(this);
  Layout->addWidget(FindLabel, 0, 0);
  Layout->addWidget(FindEdit, 0, 1, 1, 2);
  Layout->addWidget(FindBtn, 0, 3);
  Layout->addLayout(Options, 1, 0, 1, 2);
  Layout->addWidget(Direction, 1, 2);
  Layout->addWidget(CancelBtn, 1, 3, Qt::AlignTop);
  // The dialog takes its layout's size and cannot be resized.
  Layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(FindEdit, &QLineEdit::textChanged, this,
          [this](const QString& Text) { FindBtn->setEnabled(!Text.isEmpty()); });
  connect(FindBtn, &QPushButton::clicked, this, &TFindDialog::Find);

  // Runs last, once every control with a caption exists.
  TranslateForm();
}

QString TFindDialog::FindText() const
{
  return FindEdit->text();
}

void TFindDialog::SetFindText(const QString& Text)
{
  FindEdit->setText(Text);
}

TFindOptions TFindDialog::Options() const
{
  // The braces fill TFindOptions in its member order with the Down button, Match case and Whole
  // word, in that order.
  return {rbDown->isChecked(), cbMatchCase->isChecked(), cbWholeWord->isChecked()};
}

void TFindDialog::SetDown(bool Down)
{
  (Down ? rbDown : rbUp)->setChecked(true);
}

void TFindDialog::ShowAt(const QPoint& APos)
{
  // Only a hidden dialog moves to APos; one already open stays where it is.
  if (!isVisible())
    PlaceFormAt(this, APos, false);
  show();
  // An open modeless dialog may lie behind other windows; raise and activateWindow bring it
  // forward with the keyboard focus.
  raise();
  activateWindow();
  FindEdit->setFocus();
  FindEdit->selectAll();
}

#include "moc_FindDlg.cpp"
