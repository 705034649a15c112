#include "common/StringUtils.h"
