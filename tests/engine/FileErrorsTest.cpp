#include "engine/FileErrors.h"

#include <gtest/gtest.h>
