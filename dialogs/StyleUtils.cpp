#include "dialogs/StyleUtils.h"
