#include "setup/input_field.h"

void InitInputFieldSettings() {}
