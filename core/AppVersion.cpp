#include "core/AppVersion.h"
