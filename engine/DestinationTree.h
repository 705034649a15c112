#pragma once

#include "common/FileUtils.h"
#include "engine/DestEntry.h"
#include "engine/DestNames.h"
#include "engine/DestinationTables.h"
#include "engine/WriteFileStream.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Building a destination tree without following links.
//
// A restore or an extraction writes beneath a folder the user chose, the
// root. The root is taken as the user named it, links and all. The folders
// beneath it are named by outside data (a backup's folders, an archive's
// entry names), so they are created and entered one at a time through the
// descriptor of the folder above (openat/mkdirat), never following a
// symbolic link: a link or a file standing where a folder should be stops the
// walk, and nothing is created or written outside the root.
//
// The tree remembers every folder it created, so that removing empty folders
// after a run removes those and never a folder that was there before; each
// folder is kept once, with the folder above it, so that what it remembers
// grows with the number of folders, not with their depth. Paths deeper than
// MaxFolderDepth folders beneath the root are refused. The first time a run
// enters a folder that it did not make, it removes the temporary files that
// dead writers left there (RemoveStaleTemporaries). It also
// remembers the files the run wrote, so that a later item of the same run
// that would land on one of them (an archive naming a file twice, two names
// that one folder takes for the same file) can be refused instead of
// silently replacing it.
//
// Use:
//   TDestinationTree Tree;
//   if (int Error = Tree.Open(Target, Create)) ...          // errno
//   TDestFolder Folder;
//   if (int Error = Tree.Enter(u"sub/dir"_s, true, Folder)) ...
//   a writer writes Folder.Entry(Name); messages show Folder.DisplayPath(Name)
//   ...
//   Tree.RemoveEmptyFolders();                               // only the tree's own
//
// Collaborators made with the tree and given to it: a batch that takes the
// files replacing existing ones from its writers (TReplaceBatch), and the
// names a run stores apart where the root's file system refuses a source's
// names or folds their case (TStoredNamesApart). The tree puts the batch in
// place when it is opened again and when it goes, and the names stored apart
// last until the next Open; both outlive the tree.

// One folder of a tree, held open by its descriptor.
class TDestFolder
{
public:
  // The folder's descriptor (O_DIRECTORY); -1 before Enter.
  int Handle() const { return FFd ? FFd->Get() : -1; }
  // The folder's path as the user knows it: the root and the parts entered.
  const QString& Path() const { return FPath; }
  // The entry Name of this folder for a writer (a copy thread, an
  // extraction): it reaches the file through this folder's descriptor, which
  // it keeps open, so a folder on the way that is swapped for a link after
  // Enter cannot lead the file elsewhere. It shows as DisplayPath(Name).
  TDestEntry Entry(const QString& Name) const;
  // Path() and Name joined: the name to show in messages and logs.
  QString DisplayPath(const QString& Name) const;
  // DisplayPath(Name) case folded: one key for the names a destination that
  // ignores case takes for one file (a file on its way through a pool).
  QString FoldedPath(const QString& Name) const { return DisplayPath(Name).toCaseFolded(); }
  // Whether the tree made this folder in this run: it holds nothing but
  // what the run put there (and what another writer puts there meanwhile).
  bool Made() const { return FMade; }
  // Makes Copy this folder, for a file written through Copy's entries that
  // outlives this object (a held file of a batch keeps its folder): the
  // descriptor is shared, and stays open while either lives. 0.
  [[nodiscard]] int Duplicate(TDestFolder& Copy) const;

private:
  friend class TDestinationTree;
  std::shared_ptr<const TUniqueFd> FFd; // shared with the tree and the entries made
  QString FPath;
  bool FCloseSilent = false; // TTempFile::CloseReportsNothing of the folder
  bool FMade = false;
  // Where the tree tracks the names taken in this folder: its node, and the
  // run's names, which Entry notes; null elsewhere.
  int FNode = -1;
  std::shared_ptr<TTakenNames> FTaken;
  std::shared_ptr<const TRunSources> FSources; // the tree's, which Entry hands on
};

class TReplaceBatch;
class TStoredNamesApart;

class TDestinationTree
{
public:
  // The most folders a path may go down beneath the root.
  static constexpr int MaxFolderDepth = 1024;
  // A file's identity: its device and inode.
  using TFileId = std::pair<dev_t, ino_t>;

  // Batch takes the files that replace existing ones from the tree's
  // writers, once it is BatchReplacing; Names stores the run's names apart.
  // Either may be null: the tree goes without.
  explicit TDestinationTree(TReplaceBatch* Batch = nullptr, TStoredNamesApart* Names = nullptr);
  ~TDestinationTree();
  TDestinationTree(const TDestinationTree&) = delete;
  TDestinationTree& operator=(const TDestinationTree&) = delete;

  // Opens the root folder Root, following links as the user's own path
  // does. With Create, the missing folders of Root are made (from the
  // nearest folder that exists) and count as made by this tree. 0 or the
  // errno: ENOENT for an empty Root or a missing one without Create, ENOTDIR
  // where a part of it is a file. A tree opened again forgets what it made
  // and wrote; files it holds are put in place first (Finish still reports
  // those that fail).
  [[nodiscard]] int Open(const QString& Root, bool Create);
  // Opens the folder Folder of another tree as the root, through its
  // descriptor; it shows as Folder's path. 0 or the errno.
  [[nodiscard]] int Open(const TDestFolder& Folder);

  // The root as given to Open.
  const QString& Root() const { return FRoot; }
  // Whether the last Open succeeded.
  bool IsOpen() const { return FBase.IsValid(); }

  // Enters the folder Relative beneath the root into Folder, creating the
  // missing folders on the way when Create is true. Relative is split at
  // '/'; empty and "." parts are skipped, so "" is the root itself. Names
  // from outside are confined before they come here (ConfineToFolder). 0, or:
  //   EINVAL   a ".." part, a NUL character, or the tree is not open
  //   ENAMETOOLONG  more than MaxFolderDepth parts
  //   ELOOP    a part is a symbolic link
  //   ENOTDIR  a part is something other than a folder
  //   ENOENT   a part is missing and Create is false
  //   the errno of mkdirat or openat otherwise.
  // Folder is left as it was on a failure.
  [[nodiscard]] int Enter(const QString& Relative, bool Create, TDestFolder& Folder);
  // Opens the folder Relative beneath the root, which is there, as Enter
  // does without Create, into Folder; it makes nothing and notes nothing,
  // and may be called from any thread while the tree is not changed. 0 or
  // the errno, as Enter answers.
  [[nodiscard]] int OpenExisting(const QString& Relative, TUniqueFd& Folder) const;
  // Whether this tree made its root (Open with Create).
  bool RootMade() const;
  // Makes the folder Relative beneath the root, whose folder above is
  // there, from any thread while the tree is not opened again (a worker
  // making a run's folders ahead of it, while the run enters and notes
  // others): 0 with the folder's identity in Made, or the errno (EEXIST
  // where something stands there already). The tree knows of it once told
  // (NoteMadeAhead).
  [[nodiscard]] int MakeAhead(const QString& Relative, TFileId& Made) const;
  // Notes the folder Relative as made by this tree with the identity Made
  // (MakeAhead's), after the folders above it: Enter takes it as the tree's
  // once the folder that its name leads to is that one.
  void NoteMadeAhead(const QString& Relative, TFileId Made);
  // Why Enter(Relative, ...) failed with Error, for a message: the folder on
  // the way that stopped it, as messages show it, and what it is (a
  // symbolic link, no folder); for another Error the folder to enter and
  // the system's text.
  QString EnterFailure(const QString& Relative, int Error) const;

  // The folders this tree made, as paths, in the order made.
  QStringList CreatedFolders() const;
  // Notes that a file of this run took its place in Folder, one of this
  // tree's: the next RemoveEmptyFolders keeps it without a try.
  void NoteFilled(const TDestFolder& Folder);

  // Notes that Folder's entry Name was just written from Source (a text
  // naming the item for messages). Files are known by their identity, not
  // their name: on a folder that ignores case, "A" and "a" are one file.
  void NoteWritten(const TDestFolder& Folder, const QString& Name, const QString& Source);
  // The same for a writer that knows its file's identity (Dev, Ino) already
  // (the file it held, now in place): no look at the name.
  void NoteWritten(dev_t Dev, ino_t Ino, const QString& Source) { FWritten.Set(Dev, Ino, Source); }
  // The Source noted for the file that Folder's entry Name now is; empty
  // when this run wrote no such file. A name whose new file is held is
  // answered after the batch went in place. Absent, when given, tells
  // whether the name was looked up and found free.
  [[nodiscard]] QString WrittenBy(const TDestFolder& Folder, const QString& Name, bool* Absent = nullptr);

  // WrittenBy for the writer of Target, an entry of Folder, about to write
  // it: the name is looked up also before the run wrote anything, and what
  // it shows is set on Target (SetFoundAbsent, SetFound), so that the writer
  // does not look again.
  [[nodiscard]] QString WrittenBy(const TDestFolder& Folder, TDestEntry& Target);

  // From the next Open on, the tree notes the names its writers take
  // (TDestFolder::Entry) in the folders it makes, where the file system takes
  // names byte for byte: ext4, XFS, Btrfs or tmpfs, the folder not folding
  // case. There TakeFree answers without a look at the folder.
  void TrackNames() { FTrackNames = true; }
  // Whether Folder's entry Name is certainly free: Folder is one the tree
  // made while it tracked names, and no writer of this run took the name
  // there, nor is a folder of the tree so named. Then the name counts as
  // taken from now on. Where it answers false, WrittenBy tells what the name
  // shows.
  [[nodiscard]] bool TakeFree(const TDestFolder& Folder, const QString& Name);

  // Notes a file the run reads (Dev, Ino: an archive, a segment of it, a
  // backup file restored): no writer of this tree replaces it, whatever
  // the overwrite rule says; the writer refuses that entry
  // (EWriteFileStreamError::SourceOfRun). Kept until the tree goes.
  void NeverOver(dev_t Dev, ino_t Ino);

  // The names the file system of the root takes (DestNameRulesOf), judged
  // once for each file system a root of the tree lies on, one that takes
  // names as they are (TakesNamesAsTheyAre) without a probe. The folders a run makes lie on
  // the root's file system. None while the tree is not open.
  TDestNameRules NameRules();
  // The batch given to the tree; null where it was given none. A writer that
  // holds the tree alone (an extraction) asks it for the batch, and
  // StoredPathIn for the names; the run that made the tree hands both to its
  // own code.
  TReplaceBatch* Batch() const { return FBatch; }

  // Removes every folder this tree made that is empty now, the deepest
  // first, and answers how many went. A folder that holds anything stays
  // (one noted filled since the last call is not tried), and so does one
  // that is no longer the folder made (replaced by another folder or a link
  // under its name). Only the folders that stay are remembered afterwards.
  [[nodiscard]] int RemoveEmptyFolders();

private:
  friend QString StoredPathIn(const TDestinationTree& Dest, const QString& Relative);

  // A folder beneath the base that a walk went through: each one once, named
  // by its parent node and its name.
  struct TFolderNode
  {
    int Parent; // the node above; -1 for the base folder
    QString Name;
    dev_t Dev = 0; // of a folder made; its identity when it was made
    ino_t Ino = 0;
    bool Ahead = false;   // made ahead (NoteMadeAhead), not yet opened by the tree
    bool Tracked = false; // made while the tree tracks names, which its file system takes as they are
    bool Filled = false;  // a file of the run took its place there (NoteFilled)
  };

  // Forgets the run before (its held files put in place) for the root Root.
  void Reset(const QString& Root);
  // Lets go of the folder entered last.
  void ForgetEntered();
  // Opens the folder Parts beneath the base into Folder (Node: its node):
  // the deepest part that is there in one call (OpenBeneath), the rest by
  // Walk, made where missing with Create.
  [[nodiscard]] int OpenFolder(const QStringList& Parts, bool Create, TUniqueFd& Folder, int& Node);
  // Opens the folder Relative beneath Base in one call, no part of it a
  // link (openat2). 0 or the errno; ENOSYS where the system cannot.
  [[nodiscard]] static int OpenBeneath(int Base, const QString& Relative, TUniqueFd& Folder);
  // Walks Parts from the open folder From (the folder of FromNode; -1 for
  // the base) into Folder, each folder entered through the descriptor of the
  // one above without following a link, creating missing folders with
  // Create and recording each one made. LastNode: the node of the last part
  // (FromNode when there is none).
  [[nodiscard]] int Walk(int From, int FromNode, const QStringList& Parts, bool Create, TUniqueFd& Folder,
                         int& LastNode);
  // Splits Relative (as Enter takes it) into Parts: 0, EINVAL or
  // ENAMETOOLONG as Enter answers them.
  [[nodiscard]] int SplitBeneath(const QString& Relative, QStringList& Parts) const;
  // The deepest node the tree knows on the way to Parts beneath the base
  // (-1 for none), and in Depth the parts it stands for.
  int KnownNode(const QStringList& Parts, qsizetype& Depth) const;
  // Whether this tree made the folder of Node (-1: the base, never).
  bool MadeNode(int Node) const;
  // Whether Node is a folder the tree made while it tracked names.
  bool TrackedNode(int Node) const;
  // The node of Name beneath Parent, added when there is none.
  int NodeOf(int Parent, const QString& Name);
  // Opens the folder of Node from the base without following links.
  [[nodiscard]] int OpenNode(int Node, TUniqueFd& Folder) const;
  // Opens the folder Parts beneath the base without following links: in one
  // call where the system can, else (and to tell a link on the way from a
  // file) folder by folder.
  [[nodiscard]] int OpenParts(const QStringList& Parts, TUniqueFd& Folder) const;
  // For RemoveEmptyFolders: Parent, the folder of ParentNode, made the
  // folder of node Wanted (-1: the base), opened anew where it is not that
  // already; false, Parent closed, where it cannot be opened.
  [[nodiscard]] bool OpenAbove(int Wanted, int& ParentNode, TUniqueFd& Parent) const;
  // The names of Node's folder and those above it, beneath the base.
  QStringList NodeParts(int Node) const;
  QString NodePath(int Node) const;
  // Folder, the folder of Node, has just been entered: the first time this
  // run enters one it did not make, the temporary files that dead writers
  // left there are removed. Answers TTempFile::CloseReportsNothing for it,
  // asked once for each file system.
  bool EnteredFirst(int Folder, int Node);
  // Puts the batch's held files in place (TReplaceBatch::FlushBatch); none
  // without a batch.
  void PutBatchInPlace(bool Settle);
  // Whether the batch holds a file that is to replace the file Replaced.
  bool BatchReplaces(TFileId Replaced) const;
  // Looks Folder's entry Native up into Info, after the batch went in place
  // where the name shows a file a held one replaces, and the Source noted
  // for what it shows (empty for none). 0 or the errno of the look-up.
  [[nodiscard]] int LookUpWritten(const TDestFolder& Folder, const QByteArray& Native, struct stat& Info,
                                  QString& Source);

  TUniqueFd FBase;        // the nearest folder of the root that existed at Open
  QString FBasePath;      // its path; empty for the current folder
  QStringList FRootParts; // the root's parts beneath the base
  QString FRoot;
  std::vector<TFolderNode> FNodes;
  std::map<std::pair<int, QString>, int> FNodeIndex; // (parent, name) -> node
  std::vector<int> FMade;                            // the nodes made, in the order made
  std::set<std::pair<dev_t, ino_t>> FSwept;          // folders whose stale temporaries went
  std::map<dev_t, bool> FSilent;                     // CloseReportsNothing by file system
  std::shared_ptr<const TUniqueFd> FLastFolder;      // the folder entered last, FLastParts beneath the root
  QStringList FLastParts;
  QString FLastPath;     // its path as shown
  QString FLastRelative; // as given to Enter the last time
  bool FLastCloseSilent = false;
  bool FLastMade = false;
  int FLastNode = -1;
  bool FTrackNames = false;
  std::map<dev_t, TDestNameRules> FNameRules; // by file system, kept through every Open
  std::shared_ptr<TTakenNames> FTaken;        // this run's, while the tree tracks names
  TWrittenFiles FWritten;
  std::shared_ptr<TRunSources> FSources = std::make_shared<TRunSources>();
  TReplaceBatch* FBatch;
  TStoredNamesApart* FNames;
};

// Relative as the names given to Dest store it; Relative itself where Dest
// was given none (a writer that holds the tree alone: an extraction).
QString StoredPathIn(const TDestinationTree& Dest, const QString& Relative);
