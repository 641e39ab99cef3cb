#include "actions/child_runner.h"

void InitChildRunner() {}
