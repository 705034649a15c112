#include "common/ExtSysUtils.h"
