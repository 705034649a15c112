#include "common/ExtSysUtils.h"

#include <gtest/gtest.h>
