#include "engine/FileErrors.h"
