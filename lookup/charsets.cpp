#include "charsets.h"
