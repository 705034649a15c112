#pragma once

#include "engine/DestNames.h"

#include <QString>

// Names that come from a device become local names here, one path component
// at a time, so that no name can lead outside the destination: local paths
// are joined from these components, never made from a device path. A device
// name is always one component: a '\' in it is a character of the name, not
// a separator, wherever the name is used.

// The longest local name, in UTF-8 bytes.
constexpr int MaxLocalNameBytes = MaxEntryNameBytes;

// Name as one local path component:
//  - '/' and control characters (codes 0 to 31 and 127) become '_';
//  - where the destination's Rules ask it: with FatNames (a FAT, exFAT or
//    NTFS file system, which cannot hold them) also '\', ':', '*', '?', '"',
//    '<', '>', '|' and a trailing '.' or blank, with Utf8Only every byte that
//    is not UTF-8 (a lone surrogate of DecodeFileName);
//  - "." and ".." become "%2E" and "%2E%2E";
//  - an empty name becomes ObjectId followed by ".data" (itself made safe
//    by these rules);
//  - a name of more than 255 - Reserve UTF-8 bytes is cut at a character
//    boundary and ends in '~' and eight hexadecimal digits of a hash of the
//    whole name, then its extension when that has at most 16 bytes, so that
//    two long names that differ only at their end stay apart.
// The result is never empty, "." or "..", holds no '/', and fits 255 bytes
// less Reserve, the room kept for a suffix such as ".gz" (at most 32).
QString SanitizeDeviceName(const QString& Name, const QString& ObjectId, const TDestNameRules& Rules = {},
                           int Reserve = 0);
