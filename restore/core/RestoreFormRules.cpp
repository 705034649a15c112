#include "restore/core/RestoreFormRules.h"

#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "engine/FilePropUtils.h"

TSourceKindView SourceKindView(TRestoreMode Mode, bool FolderInZip, bool ZipUnpack)
{
  TSourceKindView View;
  View.Page = Mode;
  switch (Mode) {
  case rmSelectedFiles:
    View.FileButtons = true;
    View.UnpackPanel = !FolderInZip;
    View.CreationTime = View.UnpackPanel;
    View.ZipInTree = !ZipUnpack;
    break;
  case rmWholeDirectory:
    View.UnpackPanel = !FolderInZip;
    View.CreationTime = View.UnpackPanel;
    // A whole folder restores archives as archives or as their entries, not
    // as files picked from the list.
    View.ZipInTree = true;
    break;
  case rmSchedule:
    View.UnpackPanel = true;
    View.ZipInTree = false;
    break;
  }
  return View;
}

TFolderContainers ContainersInFolder(const QString& Folder)
{
  TFolderContainers Result;
  Result.Gz = FolderHasFiles(Folder, QStringLiteral("gz")) || FolderHasFiles(Folder, QStringLiteral("gze"));
  Result.Enc = FolderHasFiles(Folder, QStringLiteral("enc"));
  return Result;
}

QString MainCaption(bool ZipPage)
{
  return (ZipPage ? RestoreText("Restore files from zip archive")
                  : RestoreText("Restore files from backup")) +
         BitnessText() + QStringLiteral(" (") + ProgramVersionText(3, QStringLiteral("0.0.0.0")) + u')';
}
