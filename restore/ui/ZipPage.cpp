#include "restore/ui/ZipPage.h"

#include "restore/ui/RestoreGlyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TZipPage::TZipPage(QWidget* Parent) : QWidget(Parent)
{
  setObjectName(QStringLiteral("tsZipArchive"));
  auto* paZipTop = new QWidget(this);
  paZipTop->setObjectName(QStringLiteral("paZipTop"));
  bbDirMode = new QPushButton(QStringLiteral("Directory mode"), paZipTop);
  bbDirMode->setObjectName(QStringLiteral("bbDirMode"));
  bbDirMode->setToolTip(QStringLiteral("Switch to directory mode"));
  bbDirMode->setAutoDefault(false);
  SetRestoreGlyph(bbDirMode, rgFolder);
  auto* TopRow = new QHBoxLayout(paZipTop);
  TopRow->setContentsMargins(0, 0, 0, 0);
  TopRow->addStretch();
  TopRow->addWidget(bbDirMode);

  laPlaceholder = new QLabel(QStringLiteral("Restoring from zip archives is not available in this version.\n"
                                            "Switch to directory mode to restore from backup folders."),
                             this);
  laPlaceholder->setObjectName(QStringLiteral("laPlaceholder"));
  laPlaceholder->setAlignment(Qt::AlignCenter);
  laPlaceholder->setWordWrap(true);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(paZipTop);
  Layout->addWidget(laPlaceholder, 1);
  connect(bbDirMode, &QPushButton::clicked, this, &TZipPage::DirModeRequested);
}

void TZipPage::LoadSettings(const TRestoreSettings& Settings)
{
  FZipDir = Settings.ZipDir;
  FLastZipArchive = Settings.LastZipArchive;
  FSplit = Settings.Split;
  FHistory = Settings.ZipHistory;
}

void TZipPage::StoreSettings(TRestoreSettings& Settings) const
{
  Settings.ZipDir = FZipDir;
  Settings.LastZipArchive = FLastZipArchive;
  Settings.Split = FSplit;
  Settings.ZipHistory = FHistory;
}

void TZipPage::Activate() {}

void TZipPage::SelectAll(bool) {}

void TZipPage::Reload() {}

bool TZipPage::CanRestore() const
{
  return false;
}

bool TZipPage::MakeRequest(const TRestoreSettings&, TRestoreRequest&)
{
  return false;
}

void TZipPage::SetRunning(bool Running)
{
  bbDirMode->setEnabled(!Running);
}

void TZipPage::LayoutColumns() {}
