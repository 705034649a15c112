#include "engine/FilePropUtils.h"
