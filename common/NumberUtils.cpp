#include "common/NumberUtils.h"
