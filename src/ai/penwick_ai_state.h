#pragma once
#include "ai/ai_state.h"

class Penwick;

// The check found the stored model retired and the listing offers `replacement`: store it and say
// so once (status bar and console), unless the stored model is no longer the one checked.
void adopt_gemini_model(Penwick &window, const QString &checked_model, const QString &replacement);
