// The linear-scaling plug-in: every unit of the plug-in in one include.
#ifndef LINEAR_H
#define LINEAR_H

#include "byte_functions.h"
#include "commands.h"
#include "device_tables.h"
#include "exchange_image.h"
#include "paths.h"
#include "settings_store.h"
#include "shared_memory.h"

#endif
