// The one-line input field: a framed prompt and an edit field.
#pragma once

// Start-up step: the settings record gets its defaults.
void InitInputFieldSettings();
