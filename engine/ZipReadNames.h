#pragma once

#include "engine/DestNames.h"

#include <memory>

class TZipDirectory;

// The names an archive's entries take in a destination that stores names
// apart (TDestinationTree::StoreNamesApart): the names of the entries in
// each folder of the archive, confined as the extraction confines them
// (ConfineToFolder), with the folders that the deeper entries' names imply.
// The archive's directory is grouped once, at the first folder asked.
TStoredPaths::TNamesIn ZipNamesIn(std::shared_ptr<const TZipDirectory> Directory);
