#include "library_internal.h"
