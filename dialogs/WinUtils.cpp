#include "dialogs/WinUtils.h"
