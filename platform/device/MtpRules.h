#pragma once

#include "platform/device/TDeviceProvider.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ctime>

#include <libmtp.h>

// The rules of the libmtp backend that need no device: ids, names, the file
// type table and the error mapping.

// The id of a device: "mtp." and its serial number (EncodeIdText), so that
// it stays the same on every port; without a serial number (a device that
// could not be opened), "mtp.usb-" with its bus and device numbers.
QString MtpDeviceId(const QByteArray& Serial, std::uint32_t Bus, std::uint8_t DevNum);

// The name shown for a device: its friendly name, else its model name, else
// the vendor and product of libmtp's device table, else "<Unknown device>".
// Blanks around each are dropped; a name of blanks counts as none.
QString MtpDeviceName(const QString& FriendlyName, const QString& ModelName, const QString& TableName);

// A storage's name: its description, else its volume identifier.
QString MtpStorageName(const char* Description, const char* VolumeIdentifier);

// Object ids: "s" and the storage id for a storage, "o", the storage id,
// "." and the object handle for anything below, each as eight lower-case
// hexadecimal digits.
QString MtpStorageId(std::uint32_t Storage);
QString MtpObjectId(std::uint32_t Storage, std::uint32_t Object);
// Reads either form (hexadecimal digits of any case); a storage gives Object
// LIBMTP_FILES_AND_FOLDERS_ROOT. False for anything else.
bool ParseMtpId(const QString& Id, std::uint32_t& Storage, std::uint32_t& Object);
// The id of an object's parent: its storage for a parent handle of 0 (the
// storage's root) or of LIBMTP_FILES_AND_FOLDERS_ROOT.
QString MtpParentId(std::uint32_t Storage, std::uint32_t Parent);

// Format and content type of a libmtp file type. Folders are folders;
// albums are not files; whatever libmtp does not know is a generic file.
struct TMtpFileType
{
  TObjectFormat Format;
  TContentType ContentType;
};
TMtpFileType MtpFileType(LIBMTP_filetype_t Type);

// A modification date of 0 is one the device did not give.
TDeviceTime MtpTime(std::time_t Time);

// The errno for a libmtp error number.
int MtpErrorCode(LIBMTP_error_number_t Error);

// The device node of a USB device ("/dev/bus/usb/001/004"), which a program
// that holds the device keeps open.
QByteArray UsbDeviceNode(std::uint32_t Bus, std::uint8_t DevNum);

// Whether a process under ProcRoot ("/proc") has Node open: one of the
// links ProcRoot/<pid>/fd/<n> points at it. Processes whose descriptors
// cannot be read (other users') are passed over.
bool ProcessHoldsFile(const QString& ProcRoot, const QByteArray& Node);

// The text of an open that failed because another program holds the device.
inline const QString DeviceInUseText = QStringLiteral("device in use by the file manager");
