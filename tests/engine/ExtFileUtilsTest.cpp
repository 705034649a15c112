#include "engine/ExtFileUtils.h"

#include <gtest/gtest.h>
