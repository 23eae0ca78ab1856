#pragma once

// The tests' patience factor lives with the other test tools, where every layer's tests reach it.
#include "tools/testing/Patience.h"
