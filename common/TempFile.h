#pragma once

#include "common/UniqueFd.h"

#include <QByteArray>

#include <ctime>
#include <functional>
#include <sys/types.h>

struct stat;

// The name of the temporary file Number (from 0) of the entry Target.
QByteArray TemporaryNameOf(const QByteArray& Target, int Number);

// Whether Name (an entry, no '/') is the name of a temporary file: a
// writer's ".<name>.keldra-<tag>-<n>" (or, as earlier versions named them,
// ".<name>.keldra-<n>"), or ".keldra-gone-<tag>", a file on its way out.
bool IsTemporaryFileName(const QByteArray& Name);

// Removes the temporary files of dead writers from the folder open as Folder
// (a descriptor of it; it stays open): every writer's temporary name whose
// lock is free, whatever target it was made for, and every file on its way
// out; what such a writer left half done as its file took its target's
// place is finished first, as SettleTemporariesOf does. Files of live
// writers and anything else stay.
void RemoveStaleTemporaries(int Folder);

// Settles what dead writers left half done at the entry Name of the folder
// open as Folder, before anyone judges what stands there: a file that a
// writer took out of the name to weigh it gets the name back, an empty file
// that a writer made to hold the free name takes that writer's whole file,
// and their other temporaries of the name go. An empty file is taken for a
// writer's only beside the whole file that writer marked, while the name
// was free, as about to take it; never by its name, size or identity alone,
// so that a user's own empty file stays. For a folder that no sweep went
// through in this run (RemoveStaleTemporaries).
void SettleTemporariesOf(int Folder, const QByteArray& Name);
// The same for the file Path, its folder opened by its path.
void SettleTemporariesOf(const QByteArray& Path);

// The temporary file of a write that creates or replaces a file. Every writer
// of the suite makes its temporary files here, so that a process that dies in
// the middle of a write never leaves them behind for good:
// - Where the file system allows it, the file has no name while it is being
//   written (O_TMPFILE): when the process dies the kernel frees it.
// - Elsewhere (FAT, many FUSE and network file systems) it is named
//   ".<target's name>.keldra-<tag>-<n>" and holds an flock lock for as long
//   as its writer has it open. The tag (digits and lower-case letters) is
//   made from the target's whole name, whose part in front is cut to fit 255
//   bytes: names that a destination takes for one (they differ in case
//   only) or that agree as far as they are cut give temporaries apart, and
//   each writer opens and locks its temporaries only by the name it made
//   them with (a FUSE file system may keep a lock by the name it was taken
//   through). Creating the named temporary file of a target first removes
//   the temporaries of the same target whose lock is free: their writer is
//   gone. A file without that name, or whose lock is held, is never
//   removed, and none is removed while it is open: it takes a name of its
//   own that no writer makes (".keldra-gone-<tag>") and goes once closed.
// An unnamed file needs no lock until it takes such a name (to replace its
// target, or to be detached): it is locked then, and a name of the same
// target that a dead writer left is removed when it is in the way. Creating
// one skips the check for stale temporaries where the caller has removed
// them from the whole folder in this run (SetFolderSwept).
// The file lives in the target's folder, mode 0600, and takes the target's
// place by one rename, so the target is always either the old or the whole
// new file. A TTempFile that goes without Commit removes what it made.
class TTempFile
{
public:
  TTempFile() = default;
  ~TTempFile() { Discard(); }
  TTempFile(TTempFile&& Other) noexcept;
  TTempFile& operator=(TTempFile&& Other) noexcept;
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  // Creates the temporary file of Target (a native path) in Target's folder;
  // Named makes it with its name, for a writer that detaches it soon anyway;
  // Mode is its mode, the umask applied as to any new file. 0 or the errno
  // (ENOENT for a missing folder).
  [[nodiscard]] int Create(const QByteArray& Target, bool Named = false, mode_t Mode = 0600);
  // The same for the entry Name (no '/') of the folder open as Folder: every
  // step, to the rename into place, goes through that descriptor, which the
  // caller keeps open until the file is committed or discarded.
  [[nodiscard]] int CreateAt(int Folder, const QByteArray& Name, bool Named = false, mode_t Mode = 0600);

  // The descriptor to write through (read and write); -1 once detached.
  int Fd() const { return FFd.Get(); }
  // The file's name (as a path for a file made by Create, the entry in the
  // folder for one made by CreateAt); empty while it has none.
  const QByteArray& Name() const { return FShown; }
  // A path open(2) reaches the file by while it is open, named or not, for
  // reading it back; writers use Fd.
  QByteArray OpenPath() const;

  // Collects what close(2) would report (network and FUSE file systems write
  // back there) without closing: the descriptor keeps the lock and, for an
  // unnamed file, the file itself. 0 or the errno.
  [[nodiscard]] int Flush();
  // Whether close(2) can report nothing for the files of the file system of
  // Fd (a folder or a file, O_PATH too): those that write back on their own
  // (ext2/3/4, XFS, Btrfs, tmpfs) have no step there. One fstatfs.
  static bool CloseReportsNothing(int Fd);
  // Told by a caller that asked CloseReportsNothing of the file's folder:
  // Flush has nothing to collect then. Kept for the files created next.
  void SetCloseReportsNothing(bool Value) { FCloseSilent = Value; }
  // Told by a caller that removed the stale temporaries of the folder in
  // this run (RemoveStaleTemporaries), or made it: an unnamed file is then
  // created without looking for its target's. Kept for the files created
  // next.
  void SetFolderSwept(bool Value) { FFolderSwept = Value; }
  // Gives an unnamed file its temporary name. 0 or the errno.
  [[nodiscard]] int Link();
  // Names and closes the file (checking close), for a writer that holds
  // many files until it commits them all. Its lock goes with the descriptor, so Commit
  // and Discard make sure the name still holds this very file, unlocked.
  [[nodiscard]] int Detach();

  // Puts the file in Target's place: over whatever is there (Replace), or
  // only while nothing is (EEXIST otherwise). Flushes first. 0 or the errno;
  // after a failure the file stays for Discard. A free name is taken by a
  // link or a rename that never replaces; where the file system has neither
  // (FUSE on the older library, as exfat-fuse), by an empty file made only
  // while the name is free, which the file then replaces while it stands
  // there as made. The file takes its placing name (".<name>.keldra-<tag>-p<n>")
  // before that empty file is made, so that a writer killed in between
  // leaves what tells its empty file from a user's (SettleTemporariesOf).
  [[nodiscard]] int Commit(bool Replace);
  // What a writer decides of Found, the file that stands at its target's
  // name: 0 to replace it, else the errno to answer (EEXIST: it stays).
  using TWeigh = std::function<int(const struct stat& Found)>;
  // Puts the file in Target's place over the file that stands there, where
  // Weigh says so of that very file: 0, with Replaced the file replaced;
  // ENOENT where nothing stands there (the name is free to take); else
  // what Weigh answered, or the errno, the file kept for Discard. Where the
  // file system exchanges two names in one step (ext4, XFS, Btrfs, tmpfs),
  // the file weighed is the one the exchange took out of the name, and one
  // that is kept takes its name back; elsewhere the file is looked at and
  // then replaced, and a file that another program puts there in between
  // is replaced with it. LookFirst, for a file likely kept (one that came
  // meanwhile): it is weighed by a look before anything moves. The file
  // weighed stands under the file's second name (".<name>.keldra-<tag>-x<n>")
  // while its own keeps holding the file and its lock: no sweep takes the
  // one weighed for a temporary, and after a kill it gets its name back
  // (SettleTemporariesOf).
  [[nodiscard]] int CommitWeighed(const TWeigh& Weigh, struct stat& Replaced, bool LookFirst = false);
  // Removes the file unless committed.
  void Discard();

  // Named temporary files only, as on a file system without unnamed ones.
  // Set by the environment variable KELDRA_NO_TMPFILE=1 (read once), or by
  // tests.
  static bool NamedOnly();
  static void SetNamedOnly(bool NamedOnly);

private:
  TUniqueFd FOwnFolder; // the folder opened by Create
  int FFolder = -1;     // the folder every step goes through
  QByteArray FShownFolder; // what Name puts before the entry: Create's folder and '/'
  QByteArray FTarget;   // the target's entry in the folder
  QByteArray FPrefix;   // the temporary entries without their number; empty until needed
  QByteArray FName;     // the temporary entry; empty while unnamed
  QByteArray FShown;    // FShownFolder + FName
  TUniqueFd FFd;
  dev_t FDevice = 0; // of a named or detached file; the change time tells a
  ino_t FInode = 0;  // reused inode number apart
  timespec FChanged{};
  bool FFlushed = false;
  bool FCommitted = false;
  bool FCloseSilent = false;
  bool FFolderSwept = false;
  mode_t FMode = 0600;

  [[nodiscard]] int CreateNamed();
  // The temporary entries without their number, made when first needed.
  const QByteArray& Prefix();
  // Before a file takes its target's place: its data flushed, or a detached
  // file opened and locked again (into Detached). 0 or the errno.
  [[nodiscard]] int Prepare(TUniqueFd& Detached);
  // The file took its target's place.
  void Placed();
  // Takes the target's free name for the named file, held open through
  // Held, without replacing (Commit): 0, EEXIST or the errno.
  [[nodiscard]] int PlaceNew(TUniqueFd& Held);
  // PlaceNew by a link: EOPNOTSUPP where the file system makes none.
  [[nodiscard]] int PlaceByLink(TUniqueFd& Held);
  // PlaceNew over an empty file of this writer's.
  [[nodiscard]] int PlaceOverOwn();
  // CommitWeighed by an exchange of this file, held open through Held, with
  // the file at the name: false, nothing changed, where none can be made
  // here (no exchange, no second name); else true with Error what
  // CommitWeighed answers.
  [[nodiscard]] bool ExchangeWeighed(const TWeigh& Weigh, struct stat& Replaced, const TUniqueFd& Held,
                                     int& Error);
  // CommitWeighed once the exchange put this file at the name and the file
  // found there under this file's second name Exchanged.
  [[nodiscard]] int WeighExchanged(const TWeigh& Weigh, struct stat& Replaced, const TUniqueFd& Held,
                                   const QByteArray& Exchanged);
  // The file's name under the mark Mark, for its number.
  QByteArray MarkedName(char Mark);
  [[nodiscard]] int LinkTo(const QByteArray& Entry) const;
  void SetName(const QByteArray& Entry);
  // Opens the folder of a detached file made by Create again. 0 or the errno.
  [[nodiscard]] int ReopenFolder();
  [[nodiscard]] int Reclaim(TUniqueFd& Held) const;
};
