#include "engine/ExtFileTools.h"

#include <gtest/gtest.h>
