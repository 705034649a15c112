#include "engine/FileData.h"
