#include "dialogs/ShowMessageDlg.h"
