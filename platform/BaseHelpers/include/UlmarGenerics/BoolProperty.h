// BoolProperty is declared with the other property classes.
#pragma once

#include "Properties.h"
