#include "common/ListUtils.h"
