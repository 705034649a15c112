#pragma once

#include <QString>

#include <memory>
#include <vector>

// Which program the desktop opens .gz, .gze and .enc files with, for the
// user alone (no administrator rights). KeldraRestore asks to become that
// program, and to stop being it.

// What went wrong in one step; the others still ran.
enum TAssocStep
{
  asWriteFile,       // a file could not be written (or its folder made)
  asReadFile,        // a file to be changed could not be read: it was left alone
  asRemoveFile,      // one of our files could not be removed
  asMimeToolMissing, // the MIME database tool is not installed: the new types wait for its next run
  asMimeToolFailed   // the MIME database tool ran and failed
};

struct TAssocProblem
{
  TAssocStep Step;
  QString Name;       // the file, or the tool
  QString SystemText; // the system's text of the failure; empty when there is none
};

using TAssocReport = std::vector<TAssocProblem>;

class TFileAssociations
{
public:
  virtual ~TFileAssociations() = default;

  // This program is the user's default program for .gz, .gze and .enc files.
  virtual bool Associated() = 0;
  // Makes Program (an absolute path) the user's default program for .gz,
  // .gze and .enc files. Every step is tried; the report lists those that
  // failed, empty on success. A file of the name this program writes that it
  // did not write (an install's menu entry) is neither replaced nor removed
  // later.
  virtual TAssocReport Associate(const QString& Program) = 0;
  // Undoes Associate: removes the files this program wrote and its entries
  // among the defaults, and nothing an install or another program put
  // there.
  virtual TAssocReport Dissociate() = 0;
};

// The associations of the desktop the user runs: the freedesktop files below
// the user's XDG data and configuration folders.
std::unique_ptr<TFileAssociations> CreateFileAssociations();
