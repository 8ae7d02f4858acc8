#include "line_count.h"
