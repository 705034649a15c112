#include "engine/ExtFileTools.h"
