#include "engine/InflateStream.h"

#include <gtest/gtest.h>
