#pragma once

#include "restore/core/RestoreUi.h"

#include <QString>

#include <memory>

class TEncryption;
struct TRestoreRequest;

// The answer to a backup file's password question.
enum TPasswordStep
{
  psKey,   // a key is set up
  psNoKey, // an empty password: restore without deciphering
  psCancel,
  psSkip
};

// The passwords of one restore run, asked once and kept for the run: the
// key that deciphers the backup files, and the password of the zip
// archives (the zip page's source keeps its own beyond the run). Whatever
// the run was given is wiped when it ends (Forget).
class TRunKeys
{
public:
  // Request and Ui outlive the keys.
  TRunKeys(const TRestoreRequest& Request, TRestoreUi& Ui);
  ~TRunKeys();

  TRunKeys(const TRunKeys&) = delete;
  TRunKeys& operator=(const TRunKeys&) = delete;

  // The key of the run for the backup file Name: the one set up already,
  // unless Again (it did not fit), else the answer to the question.
  TPasswordStep AskPassword(const QString& Name, bool ShowSkip, bool Again);
  // The key set up; nullptr for none.
  TEncryption* Key() const { return FDecryption.get(); }
  void DropKey();
  // The password of the archives: the source's on the zip page, else the run's.
  QString& ZipPassword();
  int ZipKeyMode() const;
  // Asks for the password of an archive with Prompt; OK keeps the answer.
  TPasswordAnswer AskZipPassword(const QString& Prompt, bool ShowSkip);
  // The key dropped and the run's own archive password wiped.
  void Forget();

private:
  const TRestoreRequest& FRequest;
  TRestoreUi& FUi;
  std::unique_ptr<TEncryption> FDecryption;
  QString FZipPassword; // the password of an archive of the directory page
};
