#include "common/Translate.h"

#include "base/gettext/MoCatalog.h"
#include "base/power/PowerText.h"

#include <QDir>
#include <QHash>

#include <memory>
#include <mutex>

namespace {

// The catalogs of one language and the registered domains. A state is never
// changed once published: a switch publishes a new one, so a lookup needs the
// lock only to take its own reference.
struct TTranslationState
{
  QStringList Domains;
  QHash<QString, TMoCatalog> Catalogs;
};

struct TTranslation
{
  std::mutex Lock;
  std::shared_ptr<const TTranslationState> Current = std::make_shared<TTranslationState>();
};

// Made on first use and never destroyed, so texts translated while other
// units initialise or finalise work.
TTranslation& Translation()
{
  static TTranslation& Instance = *new TTranslation;
  return Instance;
}

std::shared_ptr<const TTranslationState> State()
{
  TTranslation& T = Translation();
  std::lock_guard Guard(T.Lock);
  return T.Current;
}

bool IsLanguageName(const QString& Language)
{
  if (Language.isEmpty())
    return false;
  for (QChar Ch : Language)
    if (!((Ch >= u'a' && Ch <= u'z') || (Ch >= u'A' && Ch <= u'Z')))
      return false;
  return true;
}

} // namespace

QString TranslateText(const char* Domain, const char* MsgId)
{
  const std::shared_ptr<const TTranslationState> Current = State();
  if (!Current->Catalogs.isEmpty()) {
    const QByteArrayView Id(MsgId);
    const QString Own = QString::fromLatin1(Domain);
    auto Search = [&](const QString& Name) {
      const auto It = Current->Catalogs.constFind(Name);
      return It == Current->Catalogs.cend() ? QString() : It->Find(Id);
    };
    QString Text = Search(Own);
    for (qsizetype I = 0; Text.isNull() && I < Current->Domains.size(); ++I)
      if (Current->Domains[I] != Own)
        Text = Search(Current->Domains[I]);
    if (!Text.isNull())
      return Text;
  }
  return QString::fromUtf8(MsgId);
}

void AddTextDomain(const QString& Domain)
{
  TTranslation& T = Translation();
  std::lock_guard Guard(T.Lock);
  if (T.Current->Domains.contains(Domain))
    return;
  auto Next = std::make_shared<TTranslationState>(*T.Current);
  Next->Domains.append(Domain);
  T.Current = std::move(Next);
}

void UseLanguage(const QString& Language, const QStringList& LocaleFolders)
{
  // The power layer below keeps its texts in this library's domain.
  SetPowerTextTranslation([](const char* MsgId) { return UnitsText(MsgId); });
  QHash<QString, TMoCatalog> Catalogs;
  if (IsLanguageName(Language)) {
    const QString Sub = Language.toLower() + QStringLiteral("/LC_MESSAGES");
    for (const QString& Folder : LocaleFolders) {
      if (Folder.isEmpty())
        continue; // never the current folder
      const QDir Dir(QDir(Folder).filePath(Sub));
      for (const QString& Name : Dir.entryList({QStringLiteral("*.mo")}, QDir::Files)) {
        const QString Domain = Name.chopped(3);
        TMoCatalog Catalog;
        if (!Catalogs.contains(Domain) && Catalog.LoadFromFile(Dir.filePath(Name)))
          Catalogs.insert(Domain, std::move(Catalog));
      }
    }
  }

  TTranslation& T = Translation();
  std::lock_guard Guard(T.Lock);
  auto Next = std::make_shared<TTranslationState>();
  Next->Domains = T.Current->Domains;
  Next->Catalogs = std::move(Catalogs);
  T.Current = std::move(Next);
}
