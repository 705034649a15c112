/*
 * Turns libmtp values into this backend's ids, names, content types, times and errno values, and
 * scans a proc tree for a process that holds a USB device node. The ids written by MtpStorageId
 * and MtpObjectId are read back by ParseMtpId through ParseHex8, and MtpParentId picks between
 * those two forms. MtpFileType finds its result by a linear search of a fixed table and falls back
 * to a generic file. ProcessHoldsFile walks the descriptor links of each numeric process folder
 * and stops at the first one that points at the node.
 */
#include "platform/device/MtpRules.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// Eight hexadecimal digits from Text at Pos.
bool ParseHex8(const QString& Text, qsizetype Pos, std::uint32_t& Value)
{
  // Too few characters left, as in "o0001" or an id cut short, fails here before mid takes the
  // digits.
  if (Text.size() < Pos + 8)
    return false;
  bool Ok = false;
  const QStringView Digits = QStringView(Text).mid(Pos, 8);
  // toUInt would take a sign or blanks; only digits count here.
  for (const QChar C : Digits)
    if (!C.isDigit() && !(C.toLower() >= u'a' && C.toLower() <= u'f'))
      return false;
  // At most eight hexadecimal digits always fit in 32 bits, so Ok is false only for digits toUInt
  // will not read; "0001000a" gives 65546.
  Value = Digits.toUInt(&Ok, 16);
  return Ok;
}

// Maps one libmtp file type to its format and content type; MtpFileType takes the first matching
// entry.
struct TMtpFileTypeEntry
{
  LIBMTP_filetype_t Type;
  TMtpFileType FileType;
};

// Firmware, media cards and whatever libmtp does not know are generic files.
const TMtpFileTypeEntry MtpFileTypes[] = {
    {LIBMTP_FILETYPE_FOLDER, {ofPropsOnly, ctFolder}},
    {LIBMTP_FILETYPE_WAV, {ofWave, ctAudio}},
    {LIBMTP_FILETYPE_MP3, {ofMp3, ctAudio}},
    {LIBMTP_FILETYPE_WMA, {ofWma, ctAudio}},
    {LIBMTP_FILETYPE_OGG, {ofOgg, ctAudio}},
    {LIBMTP_FILETYPE_AUDIBLE, {ofAudible, ctAudio}},
    {LIBMTP_FILETYPE_MP4, {ofMp4, ctVideo}},
    {LIBMTP_FILETYPE_UNDEF_AUDIO, {ofUnknown, ctAudio}},
    {LIBMTP_FILETYPE_WMV, {ofWmv, ctVideo}},
    {LIBMTP_FILETYPE_AVI, {ofAvi, ctVideo}},
    {LIBMTP_FILETYPE_MPEG, {ofMpeg, ctVideo}},
    {LIBMTP_FILETYPE_ASF, {ofAdvStream, ctVideo}},
    {LIBMTP_FILETYPE_QT, {ofUnknown, ctVideo}},
    {LIBMTP_FILETYPE_UNDEF_VIDEO, {ofUnknown, ctVideo}},
    {LIBMTP_FILETYPE_JPEG, {ofExif, ctImage}},
    {LIBMTP_FILETYPE_JFIF, {ofJpgInterchange, ctImage}},
    {LIBMTP_FILETYPE_TIFF, {ofTiff, ctImage}},
    {LIBMTP_FILETYPE_BMP, {ofBmp, ctImage}},
    {LIBMTP_FILETYPE_GIF, {ofGif, ctImage}},
    {LIBMTP_FILETYPE_PICT, {ofPict, ctImage}},
    {LIBMTP_FILETYPE_PNG, {ofPng, ctImage}},
    {LIBMTP_FILETYPE_VCALENDAR1, {ofVCalendar, ctCalendar}},
    {LIBMTP_FILETYPE_VCALENDAR2, {ofICalendar, ctCalendar}},
    {LIBMTP_FILETYPE_VCARD2, {ofVCard2, ctContact}},
    {LIBMTP_FILETYPE_VCARD3, {ofVCard3, ctContact}},
    {LIBMTP_FILETYPE_WINDOWSIMAGEFORMAT, {ofWinImg, ctImage}},
    {LIBMTP_FILETYPE_WINEXEC, {ofExecutable, ctProgram}},
    {LIBMTP_FILETYPE_TEXT, {ofText, ctDocument}},
    {LIBMTP_FILETYPE_HTML, {ofHtml, ctDocument}},
    {LIBMTP_FILETYPE_AAC, {ofAdvAudioCoding, ctAudio}},
    {LIBMTP_FILETYPE_FLAC, {ofFlac, ctAudio}},
    {LIBMTP_FILETYPE_MP2, {ofMp2, ctAudio}},
    {LIBMTP_FILETYPE_M4A, {ofM4a, ctAudio}},
    {LIBMTP_FILETYPE_DOC, {ofMSWord, ctDocument}},
    {LIBMTP_FILETYPE_XML, {ofXml, ctDocument}},
    {LIBMTP_FILETYPE_XLS, {ofMSExel, ctDocument}},
    {LIBMTP_FILETYPE_PPT, {ofMSPowerpoint, ctDocument}},
    {LIBMTP_FILETYPE_MHT, {ofCompiledHtml, ctDocument}},
    {LIBMTP_FILETYPE_JP2, {ofJp2, ctImage}},
    {LIBMTP_FILETYPE_JPX, {ofJpX, ctImage}},
    {LIBMTP_FILETYPE_ALBUM, {ofUnknown, ctAudioAlbum}},
    {LIBMTP_FILETYPE_PLAYLIST, {ofUnknown, ctPlayList}},
};

} // namespace

// Blanks around the serial are dropped, and a serial of blanks counts as none; bus 1 and device 4
// give "mtp.usb-1-4", without padding.
QString MtpDeviceId(const QByteArray& Serial, std::uint32_t Bus, std::uint8_t DevNum)
{
  const QByteArray Trimmed = Serial.trimmed();
  if (!Trimmed.isEmpty())
    return u"mtp."_s + EncodeIdText(Trimmed);
  return u"mtp.usb-%1-%2"_s.arg(Bus).arg(DevNum);
}

// The result is trimmed, so " Pixel " and "Pixel" name a device the same.
QString MtpDeviceName(const QString& FriendlyName, const QString& ModelName, const QString& TableName)
{
  for (const QString& Name : {FriendlyName, ModelName, TableName})
    if (!Name.trimmed().isEmpty())
      return Name.trimmed();
  return u"<Unknown device>"_s;
}

// The description is returned untrimmed when it holds anything but blanks; otherwise the volume
// identifier is returned, even when it is blank itself.
QString MtpStorageName(const char* Description, const char* VolumeIdentifier)
{
  const QString Text = QString::fromUtf8(Description);
  return !Text.trimmed().isEmpty() ? Text : QString::fromUtf8(VolumeIdentifier);
}

QString MtpStorageId(std::uint32_t Storage)
{
  // Storage 0x10001 gives "s00010001", which is nine characters.
  return u"s%1"_s.arg(Storage, 8, 16, QLatin1Char('0'));
}

QString MtpObjectId(std::uint32_t Storage, std::uint32_t Object)
{
  // Storage 0x10001 and handle 42 give "o00010001.0000002a", which is 18 characters with the dot
  // at index 9.
  return u"o%1.%2"_s.arg(Storage, 8, 16, QLatin1Char('0')).arg(Object, 8, 16, QLatin1Char('0'));
}

bool ParseMtpId(const QString& Id, std::uint32_t& Storage, std::uint32_t& Object)
{
  // The lengths 9 and 18 are exactly those of the two forms, so no other text reaches the digit
  // checks.
  if (Id.size() == 9 && Id[0].toLower() == u's') {
    Object = LIBMTP_FILES_AND_FOLDERS_ROOT;
    return ParseHex8(Id, 1, Storage);
  }
  return Id.size() == 18 && Id[0].toLower() == u'o' && Id[9] == u'.' && ParseHex8(Id, 1, Storage) &&
         ParseHex8(Id, 10, Object);
}

QString MtpParentId(std::uint32_t Storage, std::uint32_t Parent)
{
  // Top-level objects thus name their storage as parent, the same id Storages gives it.
  return Parent == 0 || Parent == LIBMTP_FILES_AND_FOLDERS_ROOT ? MtpStorageId(Storage)
                                                                : MtpObjectId(Storage, Parent);
}

TMtpFileType MtpFileType(LIBMTP_filetype_t Type)
{
  // Types that are missing from the table fall back to a generic file of unknown format.
  const auto Found = std::find_if(std::cbegin(MtpFileTypes), std::cend(MtpFileTypes),
                                  [Type](const TMtpFileTypeEntry& E) { return E.Type == Type; });
  return Found != std::cend(MtpFileTypes) ? Found->FileType : TMtpFileType{ofUnknown, ctGenericFile};
}

TDeviceTime MtpTime(std::time_t Time)
{
  // A date of 0 is taken as none given, not as the start of 1970.
  if (Time == 0)
    return std::nullopt;
  // Seconds become nanoseconds: a time of 1 gives 1000000000.
  return std::int64_t(Time) * 1000000000;
}

int MtpErrorCode(LIBMTP_error_number_t Error)
{
  // The general, PTP and USB errors, and any value not listed, all end as EIO.
  switch (Error) {
  case LIBMTP_ERROR_NONE:
    return 0;
  case LIBMTP_ERROR_MEMORY_ALLOCATION:
    return ENOMEM;
  case LIBMTP_ERROR_NO_DEVICE_ATTACHED:
    return ENODEV;
  case LIBMTP_ERROR_STORAGE_FULL:
    return ENOSPC;
  case LIBMTP_ERROR_CONNECTING:
    return ECONNREFUSED;
  case LIBMTP_ERROR_CANCELLED:
    return ECANCELED;
  case LIBMTP_ERROR_GENERAL:
  case LIBMTP_ERROR_PTP_LAYER:
  case LIBMTP_ERROR_USB_LAYER:
    break;
  }
  return EIO;
}

QByteArray UsbDeviceNode(std::uint32_t Bus, std::uint8_t DevNum)
{
  // Both numbers are padded to three digits: bus 1 and device 4 give "/dev/bus/usb/001/004".
  return u"/dev/bus/usb/%1/%2"_s.arg(Bus, 3, 10, QLatin1Char('0'))
      .arg(DevNum, 3, 10, QLatin1Char('0'))
      .toLatin1();
}

bool ProcessHoldsFile(const QString& ProcRoot, const QByteArray& Node)
{
  const QByteArray Root = QFile::encodeName(ProcRoot);
  DIR* Processes = ::opendir(Root.constData());
  // Without a readable proc root, no holder is reported.
  if (!Processes)
    return false;
  bool Held = false;
  while (!Held) {
    const dirent* Process = ::readdir(Processes);
    if (!Process)
      break;
    const QByteArray Pid(Process->d_name);
    // Entries that are not all digits, such as "self", are not processes.
    if (Pid.isEmpty() || !std::all_of(Pid.cbegin(), Pid.cend(), [](char C) { return C >= '0' && C <= '9'; }))
      continue;
    const QByteArray FdFolder = Root + '/' + Pid + "/fd";
    DIR* Fds = ::opendir(FdFolder.constData());
    // The descriptors of a process whose fd folder cannot be opened are not looked at.
    if (!Fds)
      continue;
    while (const dirent* Fd = ::readdir(Fds)) {
      char Target[256];
      const QByteArray Link = FdFolder + '/' + Fd->d_name;
      // readlink writes no terminating zero, so only Length bytes are compared, and a target
      // longer than the buffer is cut at 256 bytes.
      const ssize_t Length = ::readlink(Link.constData(), Target, sizeof Target);
      if (Length > 0 && QByteArray(Target, Length) == Node) {
        Held = true;
        break;
      }
    }
    ::closedir(Fds);
  }
  ::closedir(Processes);
  return Held;
}
