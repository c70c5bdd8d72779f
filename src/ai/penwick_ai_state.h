#pragma once
#include "ai/readiness.h"

class Penwick;

// The window's provider fields as the values the readiness rule takes.
readiness::LmStudioState lm_studio_state_of(const Penwick &window);
readiness::GeminiState gemini_state_of(const Penwick &window);
