#pragma once
#include "ai/readiness.h"

#include "ai/ai_types.h"
#include "ai/probes.h"

class GeminiProcessingThread;
class Penwick;

// The window's provider fields as the values the readiness rule takes.
readiness::LmStudioState lm_studio_state_of(const Penwick &window);
readiness::GeminiState gemini_state_of(const Penwick &window);
// The Gemini settings and the API root the window uses, as the probes take them.
probes::GeminiTarget gemini_target_of(const Penwick &window);
// The check found the stored model retired and the listing offers `replacement`: store it and say
// so once (status bar and console), unless the stored model is no longer the one checked.
void adopt_gemini_model(Penwick &window, const QString &checked_model, const QString &replacement);
// A worker for one Gemini request with the stored key and model, not yet started.
GeminiProcessingThread *new_gemini_worker(const Penwick &window, const QString &prompt, const MessageList &history);
