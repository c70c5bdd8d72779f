#pragma once
#include "app/penwick.h"
#include "support/test_env.h"

#include <QSize>
#include <QString>
#include <memory>

struct WindowOptions
{
    bool shown = false;     // shown and exposed
    bool active = false;    // also the active window with the editor focused (window shortcuts need it)
    bool rendered = false;  // the text converted and shown in the preview, nothing pending
    QSize size;             // resized before showing, when valid
};

// A window whose document `text` counts as already taken over (no later refresh marks it
// modified), built in the test's own environment.
std::unique_ptr<Penwick> window_with_text(TestEnv &env, const QString &text, WindowOptions options = {});

// Waits until no refresh is pending or running and the preview's scroll value is final, so
// flags and the preview have settled.
bool settle(Penwick &window, int timeout_ms = 3000);

// Enough numbered paragraphs to make both panes scroll.
QString long_document(int paragraphs);
