#pragma once

// Motion files moved next to the packets they carry; the tools keep their include.
#include "vorlink/MotionFile.h"
