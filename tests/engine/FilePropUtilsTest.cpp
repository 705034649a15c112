#include "engine/FilePropUtils.h"

#include <gtest/gtest.h>
