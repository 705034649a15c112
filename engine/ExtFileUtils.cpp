#include "engine/ExtFileUtils.h"
