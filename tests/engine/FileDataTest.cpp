#include "engine/FileData.h"

#include <gtest/gtest.h>
