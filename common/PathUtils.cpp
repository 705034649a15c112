#include "common/PathUtils.h"
