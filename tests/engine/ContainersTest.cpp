#include "engine/Containers.h"

#include <gtest/gtest.h>
