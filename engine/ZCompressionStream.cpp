#include "engine/ZCompressionStream.h"
