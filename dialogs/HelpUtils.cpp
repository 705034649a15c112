/*
 * Resolves a topic to a page in the help folder, checks that the folder and the page exist, and
 * hands a file URL to the desktop. ShowProgramHelp turns the error text it gets back into an error
 * box.
 */
#include "dialogs/HelpUtils.h"

#include "common/InitProg.h"
#include "common/PathUtils.h"
#include "common/Translate.h"
#include "dialogs/ShowMessageDlg.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

QString HelpFileName()
{
  // The translated folder name wins only when such a folder really exists; otherwise the
  // untranslated name is used.
  const QString Translated = JoinPath(ProgramPath, UnitsText("keldrae-help"));
  if (QFileInfo(Translated).isDir())
    return Translated;
  return JoinPath(ProgramPath, QStringLiteral("keldrae-help"));
}

QString ShowHelpTopic(const QString& Topic)
{
  const QString NotAvailable = UnitsText("Help is not available on this system!");
  const QString Folder = HelpFileName();
  // Only the first '#' splits the topic: "a.html#tasks" gives the page "a.html" and the fragment
  // "tasks", and "#tasks" alone targets the folder itself.
  const qsizetype Hash = Topic.indexOf(u'#');
  const QString Page = Hash < 0 ? Topic : Topic.left(Hash);
  const QString Target = Page.isEmpty() ? Folder : JoinPath(Folder, Page);
  if (!QFileInfo(Folder).isDir() || !QFileInfo::exists(Target))
    return NotAvailable;
  QUrl Url = QUrl::fromLocalFile(Target);
  // The fragment is set on the URL, not kept in the path, because fromLocalFile would read '#' as
  // part of the file name.
  if (Hash >= 0)
    Url.setFragment(Topic.mid(Hash + 1));
  return QDesktopServices::openUrl(Url) ? QString() : NotAvailable;
}

void ShowProgramHelp(const QString& Topic)
{
  if (const QString Error = ShowHelpTopic(Topic); !Error.isEmpty())
    ErrorDialog(Error);
}
