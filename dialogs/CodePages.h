#pragma once

#include "dialogs/ListSelectDlg.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The code pages a text file can be read in, by their Windows numbers, as the
// text viewer offers them. Windows-1252 (the "ANSI code page") and 437 (the
// "OEM code page") are the suite's own tables; the others are decoded by the
// system's converters and are offered only where one exists.

inline constexpr int CpAnsi = 1252;
inline constexpr int CpOem = 437;
inline constexpr int CpUtf16Le = 1200;
inline constexpr int CpUtf16Be = 1201;
inline constexpr int CpUtf8 = 65001;

// True when text in CodePage can be decoded here.
bool CodePageAvailable(int CodePage);

// The byte-order mark of CodePage; empty for a code page without one.
QByteArray CodePageBom(int CodePage);

// Decodes Data in CodePage into Text. False when the code page is not
// available or Data is not valid in it (an undefined byte, a cut sequence, an
// odd number of UTF-16 bytes); Text then holds what could be made of it.
bool DecodeCodePage(const QByteArray& Data, int CodePage, QString& Text);

// Fills List with one entry per available code page, "name - (number)"
// numbered with the code page, sorted by text without regard to case. A
// non-empty FirstEntry comes first as " " + FirstEntry numbered 0 (the blank
// sorts it first). True: the table is built in, so the list is always made.
bool ListCodePages(QList<TListSelectItem>& List, const QString& FirstEntry);
