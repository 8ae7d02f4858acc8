#include "page_fetch.h"
