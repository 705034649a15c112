#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

// One GNU message catalog (.mo file) held in memory.
//
// Either byte order is read (magic 0x950412DE); the major revision must be 0
// (a minor revision's extra tables are ignored, as is the hash table: the
// texts are indexed at load). Every offset and length is checked against the
// data, and a string must end with its NUL inside the data: anything else
// rejects the whole catalog. Texts are UTF-8. The header entry (empty message
// id) and empty translations are not kept; an entry with plural forms is found
// by its singular id and gives its first translation.
//
// A loaded catalog is only read, so one catalog may be searched from several
// threads at once.
class TMoCatalog
{
public:
  // Replaces the catalog with the one in Data. False, leaving the catalog
  // empty, when Data is not a well-formed catalog.
  bool LoadFromBytes(const QByteArray& Data);
  // LoadFromBytes of a file's contents; false also when it cannot be read.
  bool LoadFromFile(const QString& FileName);

  // The translation of the UTF-8 message id MsgId; a null QString when the
  // catalog has none.
  QString Find(QByteArrayView MsgId) const;

  qsizetype Count() const { return FTexts.size(); }

private:
  QHash<QByteArray, QString> FTexts;
};
