#include "common/NumberUtils.h"

#include <gtest/gtest.h>
