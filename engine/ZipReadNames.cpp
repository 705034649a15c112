/*
 * Groups an archive's entry names by folder so that each folder's contents can be looked up.
 * GroupNames files each component of every confined entry path under the folder made of the
 * components before it. The function that ZipNamesIn returns builds this grouping at its first
 * call and answers every later call from it.
 */
#include "engine/ZipReadNames.h"

#include "common/PathUtils.h"
#include "engine/ZipDirectory.h"

#include <QHash>
#include <QSet>

namespace {

// The entries' names by folder, each name once.
using TNamesByFolder = QHash<QString, QSet<QString>>;

TNamesByFolder GroupNames(const TZipDirectory& Directory)
{
  TNamesByFolder Folders;
  QString Relative;
  for (std::size_t I = 0; I < Directory.size(); ++I) {
    if (!ConfineToFolder(QString(), Directory.Name(I), Relative))
      continue;
    QString Folder;
    for (const QString& Name : Relative.split(u'/')) {
      Folders[Folder].insert(Name);
      // Example: "a/b/c" adds a under "", b under "a" and c under "a/b", so folders a and a/b are
      // listed even when no entry names them.
      Folder += (Folder.isEmpty() ? QString() : QStringLiteral("/")) + Name;
    }
  }
  return Folders;
}

} // namespace

TStoredPaths::TNamesIn ZipNamesIn(std::shared_ptr<const TZipDirectory> Directory)
{
  // Held through a shared pointer, so every copy of the returned function shares one grouping,
  // built only once.
  auto Grouped = std::make_shared<std::unique_ptr<TNamesByFolder>>();
  return [Directory = std::move(Directory), Grouped](const QString& Folder) {
    if (!*Grouped)
      *Grouped = std::make_unique<TNamesByFolder>(GroupNames(*Directory));
    std::vector<TLocalName> Names;
    for (const QString& Name : (*Grouped)->value(Folder))
      Names.push_back({Name, QString()});
    return Names;
  };
}
