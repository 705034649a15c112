#include "common/PathUtils.h"

#include <gtest/gtest.h>
