#pragma once

// The Task Scheduler objects: connection, folders and registered tasks; task
// definitions with settings and actions; triggers and their descriptions;
// the time, span and quoting texts.
#include "scheduling/TaskTime.h"
#include "scheduling/WinTaskDefinition.h"
#include "scheduling/WinTaskScheduler.h"
#include "scheduling/WinTaskTrigger.h"
