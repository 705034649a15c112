#pragma once

#include "engine/CopyWork.h"
#include "engine/FileData.h"

#include <cstdint>

class TWriteFileStream;

// What a copy takes from its source besides the data, as the thread's
// options say, and the giving of the times and attributes to the copy.
class TCopyMetadata
{
public:
  // The last-write time; with CreationTime the last-access time too (a
  // creation time cannot be set here); with CheckTime a time more than a day
  // ahead becomes now.
  bool TimeStamp = true;
  bool CreationTime = false;
  bool CheckTime = true;
  // The attributes: only read-only has an effect; ResetArchive clears the
  // archive bit of those given.
  bool Attributes = true;
  bool ResetArchive = false;
  // What only a source file has, for the steps that copy one to ask for: the
  // document summary (none is kept on this system), the alternate data
  // streams ("user." extended attributes), the access control list.
  bool Storage = false;
  bool AltStreams = false;
  bool Permissions = false;

  // Gives Copy, closed and not yet in place, Times (527) and Attr (518) as
  // the options say, the attributes only while the times succeeded.
  [[nodiscard]] int GiveTo(TCopyWork& Work, TWriteFileStream& Copy, const TFileTimestamps& Times,
                           std::uint32_t Attr) const;
};
