#include "engine/FileErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

TEST(FileErrors, CopyErrorMessageForms)
{
  const std::string Success = strerrordesc_np(0);
  struct TCase
  {
    int Code;
    const char* FileName;
    const char* Detail;
    std::string Expected;
  } const Cases[] = {
      // Operations, kinds and numbers.
      {0x3109, "", "", "Error - Corrupt file (-> gunzip)"},
      {0x1080, "", "", "Terminated by user (-> Copy)"},
      {0x2105, "", "", "Error - Could not write to file (-> gzip)"},
      {0x4128, "", "", "Error - Invalid zip format (-> Zip)"},
      {0x510A, "", "", "Error - Encryption failed (-> Encrypt)"},
      {0x7121, "", "", "Error - Could not extract file (-> Unzip)"},
      {0x1304, "", "", "Warning - Could not read from file (-> Copy)"},
      {0x0213, "", "", "Error(2) - Permissions could not be copied"},
      {0x0526, "", "", "Error deleting file"},           // kind 5: no prefix
      {0x8101, "", "", "Error - Could not create file"}, // operation 8: no name
      // Numbers without a text show the whole code.
      {0x1263, "", "", "Error(2) - Unknown error code ($00001263) (-> Copy)"},
      {0x0127, "", "", "Error - Unknown error code ($00000127)"},
      {0x60FF, "", "", "Unknown error code ($000060FF) (-> Decrypt)"},
      // Number 0: the system's text in place of the prefix.
      {0, "", "", Success},
      {0x1100, "", "", Success + " (-> Copy)"},
      // File name, detail and operation as far as given.
      {0x610B, "a.enc", "", "Error - Decryption failed: \"a.enc\" (-> Decrypt)"},
      {0x610B, "a.enc", "bad key", "Error - Decryption failed: \"a.enc\" (bad key) (-> Decrypt)"},
      {0x010B, "a.enc", "bad key", "Error - Decryption failed: \"a.enc\" (bad key)"},
      {0x010B, "a.enc", "", "Error - Decryption failed: \"a.enc\""},
      {0x610B, "", "bad key", "Error - Decryption failed (-> Decrypt)"},
      {0x0102, "100%s.txt", "%d", "Error - Could not open file: \"100%s.txt\" (%d)"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(CopyErrorMessage(Case.Code, QString::fromUtf8(Case.FileName), QString::fromUtf8(Case.Detail))
                  .toStdString(),
              Case.Expected)
        << std::hex << Case.Code;
}

TEST(FileErrors, EveryNumberHasItsText)
{
  // Numbers 1 to 38, 40, 41 and 128 have texts, every other one the unknown form.
  for (int Number = 1; Number < 256; ++Number) {
    const bool Known = Number <= 38 || Number == 40 || Number == 41 || Number == 128;
    EXPECT_EQ(CopyErrorMessage(Number).startsWith(QStringLiteral("Unknown error code")), !Known) << Number;
  }
}

TEST(FileErrors, SystemErrorMessage)
{
  EXPECT_EQ(SystemErrorMessage(ENOENT), QStringLiteral("System error: No such file or directory"));
  errno = ENOSPC;
  EXPECT_EQ(LastSystemErrorMessage(), QStringLiteral("System error: No space left on device"));
}
