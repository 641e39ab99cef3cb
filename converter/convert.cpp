// The two conversions (see convert.h). Not written yet: both do nothing.
#include "converter/convert.h"

void ConvertToNew() {}

void ConvertToOld() {}
