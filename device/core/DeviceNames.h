#pragma once

#include <QString>

#include <vector>

// Names that come from a device become local names here, one path component
// at a time, so that no name can lead outside the destination: local paths
// are joined from these components, never made from a device path. A device
// name is always one component: a '\' in it is a character of the name, not
// a separator, wherever the name is used.

// The longest local name, in UTF-8 bytes.
constexpr int MaxLocalNameBytes = 255;

// Name as one local path component:
//  - '/' and control characters (codes 0 to 31 and 127) become '_';
//  - with FatNames (a destination on a FAT, exFAT or NTFS file system, which
//    cannot hold them), also '\', ':', '*', '?', '"', '<', '>', '|' and a
//    trailing '.' or blank;
//  - "." and ".." become "%2E" and "%2E%2E";
//  - an empty name becomes ObjectId followed by ".data" (itself made safe
//    by these rules);
//  - a name of more than 255 - Reserve UTF-8 bytes is cut at a character
//    boundary and ends in '~' and eight hexadecimal digits of a hash of the
//    whole name, then its extension when that has at most 16 bytes, so that
//    two long names that differ only at their end stay apart.
// The result is never empty, "." or "..", holds no '/', and fits 255 bytes
// less Reserve, the room kept for a suffix such as ".gz" (at most 32).
QString SanitizeDeviceName(const QString& Name, const QString& ObjectId, bool FatNames = false,
                           int Reserve = 0);

// The names of the entries of one folder, in the device's order. Base is the
// local name (SanitizeDeviceName), Suffix what is put after it (".gz", or
// nothing).
struct TLocalName
{
  QString Base;
  QString Suffix;
};

// The final names of Names, Base + Suffix (which fit 255 bytes together),
// made distinct: the first entry of
// a name keeps it; a later one that would land on the same name (two objects
// of one name, two names that come out the same once made safe, names that
// differ only in case where CaseInsensitive) gets Base + " (2)" + Suffix, or
// the next number that no entry of the folder has, its Base cut so that the
// name still fits 255 bytes. The same names in the same order give the same
// results, so a later run finds the files of an earlier one.
std::vector<QString> DistinctLocalNames(const std::vector<TLocalName>& Names, bool CaseInsensitive);

// Name.Base + " (N)" + Name.Suffix, the base cut so that it fits 255 bytes.
QString NumberedLocalName(const TLocalName& Name, int N);
