#include "device/ui/DeviceWidgets.h"

#include <QComboBox>
#include <QPushButton>

QPushButton* MakeButton(QWidget* Parent, const char* Name, const char* Caption, const char* Hint,
                        std::optional<TDeviceGlyph> Glyph)
{
  QPushButton* Button = MakeCaptionButton(Parent, Name, Caption, Hint);
  if (Glyph)
    SetDeviceGlyph(Button, *Glyph);
  return Button;
}

QComboBox* MakeHistoryCombo(QWidget* Parent, const char* Name, int Count)
{
  auto* Box = new QComboBox(Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  Box->setEditable(true);
  Box->setInsertPolicy(QComboBox::NoInsert);
  Box->setMaxVisibleItems(Count);
  Box->setMaxCount(Count);
  Box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Box->setMinimumContentsLength(20);
  return Box;
}

void SetComboItems(QComboBox* Box, const QStringList& Items)
{
  const QString Text = Box->currentText();
  Box->clear();
  Box->addItems(Items);
  Box->setEditText(Text);
}
