/*
 * Makes the listed folders one after another on a background thread through
 * TDestinationTree::MakeAhead. The atomic FDone publishes how far it has got, and the run's thread
 * waits on it in Take. FMade holds each made folder's identity, and FTaken marks those handed out.
 * Stop halts the thread and removes made folders never taken.
 */
#include "device/core/FolderMaker.h"

#include "common/TextEncoding.h"
#include "common/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

TFolderMaker::TFolderMaker(const TDestinationTree& Tree, std::vector<QString> Folders)
    : FFolders(std::move(Folders)), FMade(FFolders.size()), FTaken(FFolders.size(), false)
{
  // Maps each relative path to its position for Take; a repeated path keeps the later index.
  FIndex.reserve(qsizetype(FFolders.size()));
  for (std::size_t I = 0; I < FFolders.size(); ++I)
    FIndex.insert(FFolders[I], I);
  // Started last, once the vectors are sized, since Make writes FMade at once; Tree must outlive
  // the thread.
  FThread = std::jthread([this, &Tree](const std::stop_token& Stop) { Make(Tree, Stop); });
}

std::optional<TFolderMaker::TFileId> TFolderMaker::Take(const QString& Relative)
{
  const auto Found = FIndex.constFind(Relative);
  // An unknown path, or one already taken, gives nothing, so each folder is handed out at most
  // once.
  if (Found == FIndex.cend() || FTaken[*Found])
    return std::nullopt;
  FTaken[*Found] = true;
  // With FDone 3, folders 0 to 2 are settled; asking for 3 waits until FDone becomes 4. Acquire
  // pairs with Make's release store, so FMade is visible here.
  for (std::size_t Done; (Done = FDone.load(std::memory_order_acquire)) <= *Found;)
    FDone.wait(Done, std::memory_order_acquire);
  return FMade[*Found];
}

void TFolderMaker::Stop(const TDestinationTree& Tree)
{
  FThread.request_stop();
  FThread.join();
  // Back to front, so a deeper folder is removed before the one above it, which may then be empty.
  for (std::size_t I = FFolders.size(); I-- > 0;) {
    if (FTaken[I] || !FMade[I])
      continue;
    const qsizetype Slash = FFolders[I].lastIndexOf(u'/');
    TUniqueFd Above;
    struct stat Info;
    const QByteArray Name = EncodeFileName(FFolders[I].mid(Slash + 1));
    // Only the same device and inode are removed, without following links; AT_REMOVEDIR leaves a
    // non-empty folder.
    if (Tree.OpenExisting(Slash < 0 ? QString() : FFolders[I].left(Slash), Above) == 0 &&
        fstatat(Above.Get(), Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
        TFileId(Info.st_dev, Info.st_ino) == *FMade[I])
      (void)unlinkat(Above.Get(), Name.constData(), AT_REMOVEDIR);
  }
}

void TFolderMaker::Make(const TDestinationTree& Tree, const std::stop_token& Stop)
{
  for (std::size_t I = 0; I < FFolders.size() && !Stop.stop_requested(); ++I) {
    TFileId Made;
    if (Tree.MakeAhead(FFolders[I], Made) == 0)
      FMade[I] = Made;
    // Advances even when making failed, so Take returns nothing for that folder instead of
    // waiting.
    FDone.store(I + 1, std::memory_order_release);
    FDone.notify_one();
  }
}
