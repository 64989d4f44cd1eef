#include "core/input_platform.h"

#include <gtest/gtest.h>
