#include "dialogs/SuiteIcons.h"

#include "common/InitProg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The icons are compiled into the library (keldra_icons.qrc); the library is
// static, so its resources are registered by hand.
static void InitSuiteIconResources()
{
  static const bool Done = [] {
    Q_INIT_RESOURCE(keldra_icons);
    return true;
  }();
  (void)Done;
}

namespace {

QString BuiltInFile(const QString& Name)
{
  return QStringLiteral(":/keldra/icons/") + Name + QStringLiteral(".svg");
}

// <program folder>/../share/icons among the theme's folders, when it exists;
// looked at on every call, since the program's folder may change in tests.
void SearchInstalledIcons()
{
  if (ProgramPath.isEmpty())
    return;
  const QString Folder = QDir::cleanPath(ProgramPath + QStringLiteral("../share/icons"));
  QStringList Paths = QIcon::themeSearchPaths();
  if (Paths.contains(Folder) || !QFileInfo(Folder).isDir())
    return;
  // Ahead of the system's folders: an older copy of the suite installed
  // elsewhere must not stand in for this one's icons.
  Paths.prepend(Folder);
  QIcon::setThemeSearchPaths(Paths);
}

} // namespace

bool HasBuiltInSuiteIcon(const QString& Name)
{
  InitSuiteIconResources();
  return !Name.isEmpty() && QFile::exists(BuiltInFile(Name));
}

QIcon SuiteIcon(const QString& Name)
{
  SearchInstalledIcons();
  if (!HasBuiltInSuiteIcon(Name))
    return QIcon::fromTheme(Name);
  return QIcon::fromTheme(Name, QIcon(BuiltInFile(Name)));
}
