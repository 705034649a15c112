#pragma once

#include <QByteArray>
#include <QString>

// Whole-file helpers for tests: they fail the current test on an I/O error.
QByteArray ReadFileBytes(const QString& FileName);
void WriteFileBytes(const QString& FileName, const QByteArray& Data);

// UTF-16LE bytes of Text, with a byte-order mark when Bom is true.
QByteArray Utf16LeBytes(const QString& Text, bool Bom = true);
