#include "common/ListUtils.h"

#include <gtest/gtest.h>
