// The passwords of a run: the backup files' key and the archives' password.
#include "restore/core/RunKeys.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/ExtFileTools.h"
#include "restore/core/RestoreRequest.h"
#include "restore/core/RestoreRules.h"

TRunKeys::TRunKeys(const TRestoreRequest& Request, TRestoreUi& Ui) : FRequest(Request), FUi(Ui) {}

TRunKeys::~TRunKeys()
{
  Forget();
}

// Reuses the held key without asking, unless this is a retry. Cancel or Skip wipes what was typed.
// An empty password returns psNoKey and makes no key, so the file is restored still enciphered.
TPasswordStep TRunKeys::AskPassword(const QString& Name, bool ShowSkip, bool Again)
{
  if (!Again && FDecryption)
    return psKey;
  const QString Prompt =
      FormatSafe(Again ? RestoreText("The password entered for\n%s\nis invalid! Please try again!")
                       : RestoreText("To restore encrypted file:\n%s\nrequires a password!"),
                 {ShortenPathText(Name, 50)});
  QString Password;
  const TPasswordAnswer Answer = FUi.AskPassword(Prompt, ShowSkip, Password);
  if (Answer != paOk) {
    Wipe(Password);
    return Answer == paSkip ? psSkip : psCancel;
  }
  if (Password.isEmpty())
    return psNoKey;
  // The text form: a reader tries both byte forms of the password.
  FDecryption = std::make_unique<TEncryption>(
      QStringView(Password), KeyModeFromPassword(PasswordBytes(Password)), RestoreBufferSize);
  // The key has been made from the password, so the typed text is wiped before returning.
  Wipe(Password);
  return psKey;
}

void TRunKeys::DropKey()
{
  FDecryption.reset();
}

QString& TRunKeys::ZipPassword()
{
  // With zip details in the request, the password is read and written there, so an answer from
  // AskZipPassword is stored in the request; otherwise in the run's own FZipPassword.
  return FRequest.Zip ? FRequest.Zip->Password : FZipPassword;
}

int TRunKeys::ZipKeyMode() const
{
  return FRequest.Zip ? FRequest.Zip->KeyMode : 0;
}

TPasswordAnswer TRunKeys::AskZipPassword(const QString& Prompt, bool ShowSkip)
{
  QString Password;
  const TPasswordAnswer Answer = FUi.AskPassword(Prompt, ShowSkip, Password);
  if (Answer == paOk) {
    // The old password is wiped before the swap, which leaves that wiped text in Password.
    Wipe(ZipPassword());
    ZipPassword().swap(Password);
  }
  Wipe(Password);
  return Answer;
}

void TRunKeys::Forget()
{
  FDecryption.reset();
  // Only the run's own zip password is wiped; one kept in the request stays.
  Wipe(FZipPassword);
}
