#!/usr/bin/env python3
"""A small FUSE file system for the tests: the folder SOURCE shown at
MOUNTPOINT, with the habits of the file systems the suite meets on the way to
a destination.

  testfs.py SOURCE MOUNTPOINT [--no-chmod] [--fat]

--no-chmod  the file system has no operation to change permission bits: every
            chmod fails with ENOSYS, as FUSE file systems that leave it out do.
--fat       names as FAT keeps them: looked up ignoring case, a name holding
            \\ : * ? " < > |, a byte that is not UTF-8 or ending in a dot or a
            blank is refused (EINVAL), times are kept in steps of 2 seconds,
            no permission bits (chmod fails with EPERM) and no hard links.

It runs in the foreground until it is unmounted (umount or fusermount -u).
"""

import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

FAT_RESERVED = set('\\:*?"<>|')


class TestFs(Operations):
    use_ns = True

    def __init__(self, source, fat):
        self.source = os.path.realpath(source)
        self.fat = fat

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
        attrs.update(st_atime=st.st_atime_ns, st_mtime=st.st_mtime_ns, st_ctime=st.st_ctime_ns)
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
        os.unlink(self.real(path))

    def rename(self, old, new):
        os.rename(self.real(old), self.real(new, True))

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
        return os.open(self.real(path, True), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def open(self, path, flags):
        return os.open(self.real(path), flags & ~(os.O_CREAT | os.O_EXCL))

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


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    flags = {a for a in sys.argv[1:] if a.startswith('--')}
    if len(args) != 2 or flags - {'--no-chmod', '--fat'}:
        sys.exit(__doc__)
    fs = TestFs(args[0], '--fat' in flags)
    if '--no-chmod' in flags:
        TestFs.chmod = None  # left out: FUSE answers ENOSYS
    FUSE(fs, args[1], foreground=True, nothreads=True, fsname='keldra-testfs')


if __name__ == '__main__':
    main()
