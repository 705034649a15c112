#include "engine/Containers.h"
