/*
 * Tests the rules that turn libmtp device and object facts into the program's terms: device ids,
 * display and storage names, id strings and their parsing, file types, error codes, times, and
 * finding a USB node another process holds open. Each test runs a table of cases through one free
 * function and compares the result. The last test builds a directory of pid folders with fd
 * symlinks in a temporary directory and searches it.
 */
#include "platform/device/MtpRules.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace Qt::StringLiterals;

TEST(MtpRules, DeviceIdsComeFromTheSerialNumber)
{
  // Whatever the serial holds, the id may use only lowercase letters, digits, dot, underscore and
  // hyphen.
  const QRegularExpression IdCharacters(u"^[a-z0-9._-]+$"_s);
  const struct
  {
    QByteArray Serial;
    const char* Id;
  } Cases[] = {
      {"0123456789abcdef", "mtp.0123456789abcdef"},
      {" R58M12ABCDE ", "mtp._5258_4d12_41_42_43_44_45"},
      {"a/b:c", "mtp.a_2fb_3ac"},
      {"", "mtp.usb-3-17"},
      {"   ", "mtp.usb-3-17"},
  };
  for (const auto& Case : Cases) {
    // Per the table, an empty or all-blank serial gives an id made from the two numbers, as
    // mtp.usb-3-17 for 3 and 17; other serials keep plain characters and turn the rest into
    // underscore-led escapes.
    const QString Id = MtpDeviceId(Case.Serial, 3, 17);
    EXPECT_EQ(Id, QString::fromLatin1(Case.Id)) << Case.Serial.toStdString();
    EXPECT_TRUE(IdCharacters.match(Id).hasMatch());
  }
}

// Each field is trimmed, and blank ones are passed over: "  " friendly name and " Pixel 7 " model
// give "Pixel 7". With all three empty the name is "<Unknown device>".
TEST(MtpRules, TheNameIsTheFirstOfFriendlyModelAndTableName)
{
  const struct
  {
    const char* Friendly;
    const char* Model;
    const char* Table;
    const char* Name;
  } Cases[] = {
      {"Anna's phone", "Pixel 7", "Google Pixel", "Anna's phone"},
      {"", "Pixel 7", "Google Pixel", "Pixel 7"},
      {"  ", " Pixel 7 ", "Google Pixel", "Pixel 7"},
      {"", "", "Google Pixel", "Google Pixel"},
      {"", "", "", "<Unknown device>"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(MtpDeviceName(QString::fromUtf8(Case.Friendly), QString::fromUtf8(Case.Model),
                            QString::fromUtf8(Case.Table)),
              QString::fromUtf8(Case.Name))
        << Case.Friendly << "|" << Case.Model;
  // The storage name takes the first non-blank of the two texts; two null pointers give a null
  // QString.
  EXPECT_EQ(MtpStorageName("Internal shared storage", "vol"), u"Internal shared storage"_s);
  EXPECT_EQ(MtpStorageName(" ", "SD card"), u"SD card"_s);
  EXPECT_EQ(MtpStorageName(nullptr, nullptr), QString());
}

// A storage id is "s" and eight lowercase hex digits; an object id adds "." and the object's eight
// digits. A parent of 0 or of the root object names the storage itself.
TEST(MtpRules, ObjectIdsReadBackAndNothingElseReads)
{
  EXPECT_EQ(MtpStorageId(0x00010001), u"s00010001"_s);
  EXPECT_EQ(MtpObjectId(0x00010001, 0xABCDEF12), u"o00010001.abcdef12"_s);
  EXPECT_EQ(MtpParentId(0x00010001, 0), u"s00010001"_s);
  EXPECT_EQ(MtpParentId(0x00010001, LIBMTP_FILES_AND_FOLDERS_ROOT), u"s00010001"_s);
  EXPECT_EQ(MtpParentId(0x00010001, 7), u"o00010001.00000007"_s);

  std::uint32_t Storage = 0;
  std::uint32_t Object = 0;
  // A storage id reads back with the root object as its object.
  ASSERT_TRUE(ParseMtpId(u"s00010001"_s, Storage, Object));
  EXPECT_EQ(Storage, 0x00010001u);
  EXPECT_EQ(Object, LIBMTP_FILES_AND_FOLDERS_ROOT);
  ASSERT_TRUE(ParseMtpId(u"O00020001.ABCDEF12"_s, Storage, Object)) << "ids are matched ignoring case";
  EXPECT_EQ(Storage, 0x00020001u);
  EXPECT_EQ(Object, 0xABCDEF12u);
  // Each is refused: empty, seven or nine digits, an unknown prefix, a sign or space among the
  // digits, a separator other than ".", a non-hex digit, or a word.
  for (const QString& Bad :
       {u""_s, u"s0001"_s, u"s000100011"_s, u"x00010001"_s, u"s+0010001"_s, u"s 0010001"_s,
        u"o00010001-00000001"_s, u"o00010001.0000000g"_s, u"DEVICE"_s, u"f.abc"_s})
    EXPECT_FALSE(ParseMtpId(Bad, Storage, Object)) << Bad.toStdString();
}

TEST(MtpRules, FileTypesGiveFormatAndContentType)
{
  const struct
  {
    LIBMTP_filetype_t Type;
    TObjectFormat Format;
    TContentType Content;
  } Cases[] = {
      {LIBMTP_FILETYPE_FOLDER, ofPropsOnly, ctFolder},
      {LIBMTP_FILETYPE_JPEG, ofExif, ctImage},
      {LIBMTP_FILETYPE_MP4, ofMp4, ctVideo},
      {LIBMTP_FILETYPE_MP3, ofMp3, ctAudio},
      {LIBMTP_FILETYPE_TEXT, ofText, ctDocument},
      {LIBMTP_FILETYPE_VCARD3, ofVCard3, ctContact},
      {LIBMTP_FILETYPE_VCALENDAR2, ofICalendar, ctCalendar},
      {LIBMTP_FILETYPE_M4A, ofM4a, ctAudio},
      {LIBMTP_FILETYPE_MHT, ofCompiledHtml, ctDocument},
      {LIBMTP_FILETYPE_ALBUM, ofUnknown, ctAudioAlbum},
      {LIBMTP_FILETYPE_UNKNOWN, ofUnknown, ctGenericFile},
  };
  for (const auto& Case : Cases) {
    // Only Format and ContentType of the result are checked.
    const TMtpFileType Type = MtpFileType(Case.Type);
    EXPECT_EQ(Type.Format, Case.Format) << LIBMTP_Get_Filetype_Description(Case.Type);
    EXPECT_EQ(Type.ContentType, Case.Content) << LIBMTP_Get_Filetype_Description(Case.Type);
  }
  // Every type but the folder and the album is copied as a file.
  for (int T = LIBMTP_FILETYPE_FOLDER; T <= LIBMTP_FILETYPE_UNKNOWN; ++T) {
    const auto Type = LIBMTP_filetype_t(T);
    const bool File = Type != LIBMTP_FILETYPE_FOLDER && Type != LIBMTP_FILETYPE_ALBUM;
    EXPECT_EQ(IsFileContentType(MtpFileType(Type).ContentType), File)
        << LIBMTP_Get_Filetype_Description(Type);
  }
}

TEST(MtpRules, ErrorsAndDatesMapToTheSuitesTerms)
{
  const struct
  {
    LIBMTP_error_number_t Error;
    int Code;
  } Cases[] = {
      {LIBMTP_ERROR_NONE, 0},
      {LIBMTP_ERROR_GENERAL, EIO},
      {LIBMTP_ERROR_PTP_LAYER, EIO},
      {LIBMTP_ERROR_USB_LAYER, EIO},
      {LIBMTP_ERROR_MEMORY_ALLOCATION, ENOMEM},
      {LIBMTP_ERROR_NO_DEVICE_ATTACHED, ENODEV},
      {LIBMTP_ERROR_STORAGE_FULL, ENOSPC},
      {LIBMTP_ERROR_CONNECTING, ECONNREFUSED},
      {LIBMTP_ERROR_CANCELLED, ECANCELED},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(MtpErrorCode(Case.Error), Case.Code) << int(Case.Error);
  EXPECT_EQ(MtpTime(0), std::nullopt) << "a device without a date gives none, not 1970";
  // Seconds become nanoseconds: 1700000000 times 1000000000.
  EXPECT_EQ(MtpTime(1700000000), std::int64_t(1700000000) * 1000000000);
}

TEST(MtpRules, ADeviceHeldByAnotherProgramIsFoundThroughItsOpenNode)
{
  // Bus and device numbers are zero-padded to three digits each.
  EXPECT_EQ(UsbDeviceNode(1, 4), "/dev/bus/usb/001/004");
  EXPECT_EQ(UsbDeviceNode(12, 255), "/dev/bus/usb/012/255");

  // The temporary directory is laid out like /proc, so ProcessHoldsFile can be pointed at it.
  const QTemporaryDir Proc;
  ASSERT_TRUE(QDir().mkpath(Proc.filePath(u"123/fd"_s)));
  ASSERT_TRUE(QDir().mkpath(Proc.filePath(u"456/fd"_s)));
  ASSERT_TRUE(QDir().mkpath(Proc.filePath(u"self/fd"_s)));
  MakeLink(u"/dev/null"_s, Proc.filePath(u"123/fd/0"_s));
  // Skipped, because "self" is not a process number.
  MakeLink(u"/dev/bus/usb/001/004"_s, Proc.filePath(u"self/fd/9"_s)); // not a process number
  // A target that only begins with the node's path does not count as the node.
  MakeLink(u"/dev/bus/usb/001/0045"_s, Proc.filePath(u"123/fd/7"_s));
  EXPECT_FALSE(ProcessHoldsFile(Proc.path(), UsbDeviceNode(1, 4)));
  MakeLink(u"/dev/bus/usb/001/004"_s, Proc.filePath(u"456/fd/12"_s));
  EXPECT_TRUE(ProcessHoldsFile(Proc.path(), UsbDeviceNode(1, 4)));
  // A root that does not exist finds no holder.
  EXPECT_FALSE(ProcessHoldsFile(Proc.filePath(u"missing"_s), UsbDeviceNode(1, 4)));
}

} // namespace
