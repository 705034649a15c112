#include "engine/CopyMetadata.h"

#include "common/FileUtils.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/WriteFileStream.h"

int TCopyMetadata::GiveTo(TCopyWork& Work, TWriteFileStream& Copy, const TFileTimestamps& Times,
                          std::uint32_t Attr) const
{
  if (TimeStamp && Work.SetSysError(SetFileTimesOf(Copy.Handle(), Times, CheckTime, CreationTime)))
    return CopyErrorCode(ckError2, ceSetTimestamp);
  if (Attributes) {
    // Only read-only reaches a file here, as SetFileAttrOf gives it, and a
    // file that has it as wanted is left alone; the mode the stream knows
    // spares asking the file.
    const std::uint32_t Wanted = ResetArchive ? Attr & ~faArchive : Attr;
    if (Work.SetSysError(Copy.SetOwnerWritable(!(Wanted & faReadOnly))))
      return CopyErrorCode(ckError2, ceSetAttributes);
  }
  return 0;
}
