#include "common/IniFileUtils.h"
