#pragma once

#include "engine/DestinationTree.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

// Makes the folders of a tree that the run makes anew on a thread of its
// own, in the order the run enters them, while the run copies the files of
// the folders before: the run's thread then opens each folder instead of
// making it. A folder that could not be made is made by the run as any
// other, and fails there with its own error.
class TFolderMaker
{
public:
  using TFileId = TDestinationTree::TFileId;

  // Folders: relative to Tree's root, each once, each after the folder
  // above it. Throws std::system_error when no thread is to be had.
  TFolderMaker(const TDestinationTree& Tree, std::vector<QString> Folders);

  // The identity of the folder Relative once it is made, the first time it
  // is asked for; nothing for a folder not made here, or asked for before.
  std::optional<TFileId> Take(const QString& Relative);

  // Stops, and removes the folders made and never taken (a run stopped
  // before them), where they are still empty and still the ones made.
  void Stop(const TDestinationTree& Tree);

private:
  void Make(const TDestinationTree& Tree, const std::stop_token& Stop);

  const std::vector<QString> FFolders;
  QHash<QString, std::size_t> FIndex;
  // Each written by the maker's thread before FDone passes it.
  std::vector<std::optional<TFileId>> FMade;
  std::vector<bool> FTaken; // on the run's thread
  std::atomic<std::size_t> FDone = 0;
  std::jthread FThread;
};
