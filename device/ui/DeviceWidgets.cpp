/*
 * Makers for the window's controls: each creates the widget under Parent, gives it its object name
 * and a caption, and returns it for the caller's layout. The combo helpers read and replace a
 * history combo's items while keeping the text being edited.
 */
#include "device/ui/DeviceWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

QLabel* MakeLabel(QWidget* Parent, const char* Name, const char* Caption)
{
  auto* Label = new QLabel(QString::fromUtf8(Caption), Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const char* Caption)
{
  auto* Box = new QCheckBox(QString::fromUtf8(Caption), Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  return Box;
}

QRadioButton* MakeRadio(QWidget* Parent, const char* Name, const char* Caption)
{
  auto* Radio = new QRadioButton(QString::fromUtf8(Caption), Parent);
  Radio->setObjectName(QString::fromLatin1(Name));
  return Radio;
}

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                        std::optional<TDeviceGlyph> Glyph)
{
  auto* Button = new QPushButton(QString::fromUtf8(Caption), Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  // An empty Hint sets no tool tip; Hint and Caption are read by their first character, so neither
  // may be null.
  if (*Hint)
    Button->setToolTip(QString::fromUtf8(Hint));
  if (*Hint && !*Caption)
    Button->setAccessibleName(QString::fromUtf8(Hint));
  if (Glyph)
    SetDeviceGlyph(Button, *Glyph);
  // Without this, a button that gets focus in a dialog would become the default and take the Enter
  // key.
  Button->setAutoDefault(false);
  return Button;
}

QLineEdit* MakeEdit(QWidget* Parent, const char* Name)
{
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  return Edit;
}

QComboBox* MakeHistoryCombo(QWidget* Parent, const char* Name, int Count)
{
  auto* Box = new QComboBox(Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  Box->setEditable(true);
  // Typed text is not added to the list on Enter; the list holds at most Count entries.
  Box->setInsertPolicy(QComboBox::NoInsert);
  Box->setMaxVisibleItems(Count);
  Box->setMaxCount(Count);
  Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Box->setMinimumContentsLength(20);
  return Box;
}

QStringList ComboItems(const QComboBox* Box)
{
  QStringList Items;
  for (int Index = 0; Index < Box->count(); ++Index)
    Items << Box->itemText(Index);
  return Items;
}

void SetComboItems(QComboBox* Box, const QStringList& Items)
{
  // Kept across clear(), which would otherwise empty the edit text.
  const QString Text = Box->currentText();
  Box->clear();
  Box->addItems(Items);
  Box->setEditText(Text);
}

QWidget* MakePanel(QWidget* Parent, const char* Name)
{
  auto* Panel = new QWidget(Parent);
  Panel->setObjectName(QString::fromLatin1(Name));
  return Panel;
}
