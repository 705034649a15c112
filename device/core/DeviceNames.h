#pragma once

#include <QString>

// Names that come from a device become local names here, one path component
// at a time, so that no name can lead outside the destination: local paths
// are joined from these components, never made from a device path.

// The longest local name, in UTF-8 bytes.
constexpr int MaxLocalNameBytes = 255;

// Name as one local path component:
//  - '/' and control characters (codes 0 to 31 and 127) become '_';
//  - "." and ".." become "%2E" and "%2E%2E";
//  - an empty name becomes ObjectId followed by ".data" (itself made safe
//    by these rules);
//  - a name of more than 255 UTF-8 bytes is cut at a character boundary and
//    ends in '~' and eight hexadecimal digits of a hash of the whole name,
//    then its extension when that has at most 16 bytes, so that two long
//    names that differ only at their end stay apart.
// The result is never empty, "." or "..", holds no '/', and fits 255 bytes.
QString SanitizeDeviceName(const QString& Name, const QString& ObjectId);
