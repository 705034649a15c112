#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// The vocabulary that device backends and the device classes share: what
// kind of content an object holds, its object format, and the text form of
// object and device ids.

// The properties of an object a caller may ask to change.
enum TObjectProperty : std::uint8_t
{
  opCreationTime,
  opLastWriteTime,
  opSize
};

// What an object holds. Storages are functional objects below the device;
// only the kinds of FileContentTypes are copied as files.
enum TContentType : std::uint8_t
{
  ctUnknown,
  ctFunctionalObject,
  ctFolder,
  ctImage,
  ctDocument,
  ctContact,
  ctContactGroup,
  ctAudio,
  ctVideo,
  ctTelevision,
  ctPlayList,
  ctMixedContentAlbum,
  ctAudioAlbum,
  ctImageAlbum,
  ctVideoAlbum,
  ctMemo,
  ctEmail,
  ctAppointment,
  ctTask,
  ctProgram,
  ctGenericFile,
  ctCalendar,
  ctGenericMessage,
  ctNetworkAssociation,
  ctTypeCertificate,
  ctWirelessProfile,
  ctMediaCast,
  ctSection,
  ctUnspecified,
};
constexpr int ContentTypeCount = ctUnspecified + 1;

// Bit N stands for content type N: the kinds whose objects are files.
constexpr std::uint32_t FileContentTypes = 0x157987B8;

bool IsFileContentType(TContentType Type);

// Object formats. Most are the 16-bit format codes of the media transfer
// protocol (FormatCode); icon, M4A and 3GPA audio have no code there.
enum TObjectFormat : std::uint8_t
{
  ofUnknown,
  ofScript,
  ofExecutable,
  ofText,
  ofHtml,
  ofDigPrintOrder,
  ofAudioInterchange,
  ofWave,
  ofMp3,
  ofAvi,
  ofMpeg,
  ofAdvStream,
  ofExif,
  ofTiffEp,
  ofFlashPix,
  ofBmp,
  ofCamImg,
  ofGif,
  ofJpgInterchange,
  ofPtCloudData,
  ofPict,
  ofPng,
  ofTiff,
  ofTiffIt,
  ofJp2,
  ofJpX,
  ofWinImg,
  ofWma,
  ofWmv,
  ofWplPlaylist,
  ofM3uPlaylist,
  ofMplPlaylist,
  ofAsxPlaylist,
  ofPlsPlaylist,
  ofAbstractContactGroup,
  ofAbstractMediaCast,
  ofVCalendar,
  ofICalendar,
  ofAbstractContact,
  ofVCard2,
  ofVCard3,
  ofIcon,
  ofXml,
  ofAdvAudioCoding,
  ofAudible,
  ofFlac,
  ofOgg,
  ofMp4,
  ofM4a,
  ofMp2,
  ofMSWord,
  ofCompiledHtml,
  ofMSExel,
  ofMSPowerpoint,
  ofNetworkAssoc,
  ofX509Ceritficate,
  ofMSWfc,
  of3Gp,
  of3Gpa,
  ofPropsOnly,
};
constexpr int ObjectFormatCount = ofPropsOnly + 1;

// The protocol's format code of Format; 0 for the three formats without one.
std::uint16_t FormatCode(TObjectFormat Format);

// The file name extension of Format, without dot; empty for most abstract
// formats.
QString FormatExtension(TObjectFormat Format);

// The format whose extension is Ext (without dot, compared without regard to
// case); when several share it, the last in table order, so "txt" is text
// rather than script. ofUnknown when none has it.
TObjectFormat ObjectFormatOfExtension(QStringView Ext);

// The id of the device itself; storages name it as their parent.
inline const QString DeviceObjectId = QStringLiteral("DEVICE");

// Ids are made only of [a-z0-9._-] (so "<id>.data" is a file name) and never
// hold capitals, so ids that match without regard to case are the same id.
// EncodeIdText keeps a-z, 0-9, '.' and '-' and writes every other byte as
// '_' and two lower-case hexadecimal digits ('/' gives "_2f").
QString EncodeIdText(const QByteArray& Bytes);
// Text with EncodeIdText's text of Bytes added.
void AppendIdText(QString& Text, QByteArrayView Bytes);
// The bytes back, the text read without regard to case (as ids are
// compared); false for any other character or a broken escape.
bool DecodeIdText(QStringView Text, QByteArray& Bytes);
