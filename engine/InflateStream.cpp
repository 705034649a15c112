#include "engine/InflateStream.h"
