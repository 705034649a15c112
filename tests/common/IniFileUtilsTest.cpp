#include "common/IniFileUtils.h"

#include <gtest/gtest.h>
