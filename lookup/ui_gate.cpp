#include "ui_gate.h"
