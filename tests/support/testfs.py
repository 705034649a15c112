#!/usr/bin/env python3
"""A small FUSE file system for the tests: the folder SOURCE shown at
MOUNTPOINT, with the habits of the file systems the suite meets on the way to
a destination.

  testfs.py SOURCE MOUNTPOINT [--no-chmod] [--fat] [--no-remove-open] [--no-ctime] [--kill-over-empty]

--no-chmod  the file system has no operation to change permission bits: every
            chmod fails with ENOSYS, as FUSE file systems that leave it out do.
--fat       names as FAT keeps them: looked up ignoring case, a name holding
            \\ : * ? " < > |, a byte that is not UTF-8 or ending in a dot or a
            blank is refused (EINVAL), times are kept in steps of 2 seconds,
            no permission bits (chmod fails with EPERM) and no hard links.
--no-remove-open
            a file that is open cannot be removed, as exfat-fuse cannot (its
            daemon aborts there): its unlink, and a rename over it, fail with
            EBUSY; the FUSE library hands such a removal over as it comes
            (hard_remove) instead of hiding the open file under another name.
--no-ctime  no change time: a file's change time is its modification time,
            as exfat-fuse gives it, so that a rewrite that keeps the size and
            sets the time back leaves every time as it was.
--kill-over-empty
            the first process that renames a file over an empty file is
            killed (SIGKILL) before the rename happens, which fails: a writer
            killed right after it made an empty file to hold a name.

It runs in the foreground until it is unmounted (umount or fusermount -u).
"""

import errno
import os
import signal
import sys
import time

from fusepy import FUSE, FuseOSError, Operations, fuse_get_context

FAT_RESERVED = set('\\:*?"<>|')


class TestFs(Operations):
    use_ns = True

    def __init__(self, source, fat, no_remove_open, no_ctime=False, kill_over_empty=False):
        self.source = os.path.realpath(source)
        self.fat = fat
        self.no_remove_open = no_remove_open
        self.no_ctime = no_ctime
        self.kill_over_empty = kill_over_empty
        self.opened = {}  # real path -> open handles, for --no-remove-open
        self.handles = {}  # handle -> real path

    def check_not_open(self, real):
        if self.no_remove_open and self.opened.get(real, 0) > 0:
            raise FuseOSError(errno.EBUSY)

    def note_open(self, real, fh):
        self.opened[real] = self.opened.get(real, 0) + 1
        self.handles[fh] = real
        return fh

    # Names ---------------------------------------------------------------

    def real(self, path, new=False):
        """The path below SOURCE; with FAT's names an existing entry of any
        case stands for the name. A new name is checked as FAT checks it."""
        parts = [p for p in path.split('/') if p]
        real = self.source
        for index, part in enumerate(parts):
            last = index == len(parts) - 1
            if self.fat:
                if new and last:
                    self.check_name(part)
                found = None
                if not os.path.lexists(os.path.join(real, part)) and os.path.isdir(real):
                    folded = part.casefold()
                    found = next((e for e in sorted(os.listdir(real)) if e.casefold() == folded), None)
                part = found or part
            real = os.path.join(real, part)
        return real

    @staticmethod
    def check_name(name):
        if (any(c in FAT_RESERVED or ord(c) < 32 for c in name) or name.endswith('.') or name.endswith(' ')):
            raise FuseOSError(errno.EINVAL)

    # Attributes ----------------------------------------------------------

    def getattr(self, path, fh=None):
        st = os.lstat(self.real(path))
        attrs = {key: getattr(st, key) for key in
                 ('st_mode', 'st_nlink', 'st_uid', 'st_gid', 'st_size', 'st_ino')}
        attrs.update(st_atime=st.st_atime_ns, st_mtime=st.st_mtime_ns,
                     st_ctime=st.st_mtime_ns if self.no_ctime else st.st_ctime_ns)
        if self.fat:
            attrs['st_mode'] = (st.st_mode & ~0o7777) | 0o755
        return attrs

    def chmod(self, path, mode):
        if self.fat:
            raise FuseOSError(errno.EPERM)
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self.real(path), uid, gid)

    def utimens(self, path, times=None):
        real = self.real(path)
        if times is not None:
            # A time left out (UTIME_OMIT) or set to now (UTIME_NOW) comes
            # as its special number of nanoseconds, over seconds that mean
            # nothing.
            st = os.lstat(real)
            omit, now = ((1 << 30) - 2) % 10**9, ((1 << 30) - 1) % 10**9
            times = tuple(old if t % 10**9 == omit else time.time_ns() if t % 10**9 == now else t
                          for t, old in zip(times, (st.st_atime_ns, st.st_mtime_ns)))
            if self.fat:
                step = 2 * 10**9
                times = tuple(t - t % step for t in times)
        os.utime(real, ns=times)

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        return {key: getattr(st, key) for key in
                ('f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail', 'f_ffree', 'f_files',
                 'f_flag', 'f_frsize', 'f_namemax')}

    def access(self, path, amode):
        if not os.access(self.real(path), amode):
            raise FuseOSError(errno.EACCES)

    # Folders -------------------------------------------------------------

    def readdir(self, path, fh):
        return ['.', '..'] + sorted(os.listdir(self.real(path)))

    def mkdir(self, path, mode):
        os.mkdir(self.real(path, True), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        real = self.real(path)
        self.check_not_open(real)
        os.unlink(real)

    def rename(self, old, new):
        real_old, real_new = self.real(old), self.real(new, True)
        if (self.kill_over_empty and os.path.isfile(real_old) and os.path.isfile(real_new)
                and os.path.getsize(real_new) == 0):
            self.kill_over_empty = False
            os.kill(fuse_get_context()[2], signal.SIGKILL)
            raise FuseOSError(errno.EIO)
        if real_new != real_old:
            self.check_not_open(real_new)
        os.rename(real_old, real_new)
        # An open file keeps its handles under its new name.
        if real_old in self.opened:
            self.opened[real_new] = self.opened.pop(real_old)
            for fh, real in self.handles.items():
                if real == real_old:
                    self.handles[fh] = real_new

    def link(self, target, source):
        if self.fat:
            raise FuseOSError(errno.EPERM)
        os.link(self.real(source), self.real(target, True))

    def symlink(self, target, source):
        if self.fat:
            raise FuseOSError(errno.EPERM)
        os.symlink(source, self.real(target, True))

    def readlink(self, path):
        return os.readlink(self.real(path))

    # Files ---------------------------------------------------------------

    def create(self, path, mode, fi=None):
        real = self.real(path, True)
        return self.note_open(real, os.open(real, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode))

    def open(self, path, flags):
        real = self.real(path)
        return self.note_open(real, os.open(real, flags & ~(os.O_CREAT | os.O_EXCL)))

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self.real(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)
        real = self.handles.pop(fh, None)
        if real is not None:
            self.opened[real] -= 1
            if self.opened[real] == 0:
                del self.opened[real]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    flags = {a for a in sys.argv[1:] if a.startswith('--')}
    if len(args) != 2 or flags - {'--no-chmod', '--fat', '--no-remove-open', '--no-ctime', '--kill-over-empty'}:
        sys.exit(__doc__)
    no_remove_open = '--no-remove-open' in flags
    fs = TestFs(args[0], '--fat' in flags, no_remove_open, '--no-ctime' in flags, '--kill-over-empty' in flags)
    if '--no-chmod' in flags:
        TestFs.chmod = None  # left out: FUSE answers ENOSYS
    options = {'hard_remove': True} if no_remove_open else {}
    FUSE(fs, args[1], foreground=True, nothreads=True, fsname='keldra-testfs', **options)


if __name__ == '__main__':
    main()
