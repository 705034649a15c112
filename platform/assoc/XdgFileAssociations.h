#pragma once

#include "platform/assoc/TFileAssociations.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// File associations as freedesktop desktops keep them:
//   DataHome/applications/keldra-restore.desktop   the program, with the types it opens
//   DataHome/mime/packages/keldra-restore.xml      the types .gze (a kind of gzip) and .enc
//   ConfigHome/mimeapps.list                       the user's default program of each type
// The MIME database below DataHome/mime is rebuilt by update-mime-database
// after the package changes. The two files carry a mark when this program
// wrote them; an install into ~/.local puts unmarked ones of the same names
// there, which this program neither replaces nor removes. A mimeapps.list
// that is a link is read and written where it points.

// The desktop file's name, which the defaults refer to.
inline const QString RestoreDesktopId = QStringLiteral("keldra-restore.desktop");

// The types KeldraRestore opens: .gz, .gze and .enc.
QStringList RestoreMimeTypes();

// The desktop entry for Program: it opens any number of files ("%F"); a
// key of its own marks it as this program's.
// EINVAL (no text) when Program cannot be written into Exec: relative, or
// holding '=', '%' or a line break.
int RestoreDesktopEntry(const QString& Program, QString& Text);

// The MIME package of the types .gze and .enc.
QString RestoreMimePackage();

// The text of a mimeapps.list after a change, with every line that does not
// take part kept as it stands (comments, other groups, other types, line
// ends). Add: DesktopId becomes the first default of each of Types in the
// group [Default Applications] (made at the end when missing), keeping the
// programs named after it. Remove: DesktopId is taken out of every list of
// [Default Applications] and [Added Associations]; a key left with no
// program goes. Types compare without regard to case, as MIME types do.
QString EditMimeAppsList(const QString& Text, const QStringList& Types, const QString& DesktopId, bool Add);

// Whether DesktopId is the first program of each of Types in the group
// [Default Applications] of the mimeapps.list Text.
bool IsFirstDefault(const QString& Text, const QStringList& Types, const QString& DesktopId);

class TXdgFileAssociations : public TFileAssociations
{
public:
  // MimeTool: the full name of update-mime-database; empty when it is not
  // installed.
  TXdgFileAssociations(const QString& DataHome, const QString& ConfigHome, const QString& MimeTool);

  bool Associated() override;
  TAssocReport Associate(const QString& Program) override;
  TAssocReport Dissociate() override;

  QString DesktopFile() const;
  QString MimePackageFile() const;
  QString MimeAppsFile() const;

private:
  void WriteFile(const QString& Name, const QString& Text, TAssocReport& Report);
  // Writes Text, which carries Mark, at Name unless a file there lacks it.
  void WriteOwnFile(const QString& Name, const QString& Text, const QByteArray& Mark, TAssocReport& Report);
  // Removes the file at Name when it carries Mark: true when it did.
  bool RemoveOwnFile(const QString& Name, const QByteArray& Mark, TAssocReport& Report);
  // The text of mimeapps.list (empty when there is none) and in Name the
  // file it was read from, through a link; Name empty when it could not be
  // read, which Report is told when given.
  QString ReadMimeApps(QString& Name, TAssocReport* Report) const;
  void UpdateMimeApps(bool Add, TAssocReport& Report);
  void UpdateMimeDatabase(TAssocReport& Report);

  QString FDataHome;
  QString FConfigHome;
  QString FMimeTool;
};
