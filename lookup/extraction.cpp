#include "extraction.h"
