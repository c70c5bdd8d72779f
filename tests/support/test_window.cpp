#include "support/test_window.h"

#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "preview/preview_refresh.h"
#include "support/waits.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

std::unique_ptr<Penwick> window_with_text(TestEnv &env, const QString &text, WindowOptions options)
{
    auto w = std::make_unique<Penwick>(false, env.env());
    if (options.size.isValid())
        w->resize(options.size);
    w->markdown_content = text;
    w->editor->setPlainText(text);
    QSignalSpy replaced(w.get(), &Penwick::preview_content_replaced);
    if (options.rendered)
        w->update_preview();
    if (options.shown || options.active) {
        w->show();
        if (options.active) {
            w->activateWindow();
            if (!QTest::qWaitForWindowActive(w.get()))
                qFatal("the window never became active");
            w->editor->setFocus();
        } else if (!QTest::qWaitForWindowExposed(w.get())) {
            qFatal("the window was never shown");
        }
    }
    if (options.rendered) {
        if (!wait_for_emissions(replaced, 1, 3000))
            qFatal("the first refresh never happened");
        // Setting the text scheduled a debounced refresh; it finds nothing new.
        if (!settle(*w))
            qFatal("a refresh is still pending");
    }
    return w;
}

bool settle(Penwick &window, int timeout_ms)
{
    // The shown page's scroll value is applied again shortly after the swap: a value set before
    // that would be overwritten. A long page awaited for a new width would replace the shown one.
    return QTest::qWaitFor([&] {
        const PreviewRefresh &refresh = window.preview->refresh();
        return !window._pending_preview_job && !window.is_updating_preview && !refresh.keeping_scroll()
            && !refresh.rebuilding() && !(window._pending_part_move && window._pending_part_move->isActive());
    }, timeout_ms);
}

QString long_document(int paragraphs)
{
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += QStringLiteral("Paragraph %1 with enough words to fill part of a line.\n\n").arg(i);
    return text;
}
