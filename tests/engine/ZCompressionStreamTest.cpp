#include "engine/ZCompressionStream.h"

#include <gtest/gtest.h>
