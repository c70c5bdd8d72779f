#include "app/penwick.h"

#include "ai/ai_constants.h"
#include "ai/output_pieces.h"
#include "ai/penwick_ai_state.h"
#include "ai/provider_settings.h"
#include "ai/translation.h"
#include "ai/translation_wait.h"
#include "ai/workers.h"
#include "app/user_prompts.h"
#include "editor/drag_drop_text_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>

void Penwick::translate_text_je()
{
    _translate_text(translation::japanese_to_english);
}

void Penwick::translate_text_ej()
{
    _translate_text(translation::english_to_japanese);
}

namespace {

// Escape pressed anywhere in the main window (not in a dialog over it) cancels the translation.
class EscapeCancels : public QObject
{
public:
    EscapeCancels(QWidget *window, TranslationWait *wait) : window_(window), wait_(wait)
    {
        qApp->installEventFilter(this);
    }
    ~EscapeCancels() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(target);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !widget
            || widget->window() != window_)
            return false;
        // The override is claimed so that no other Escape shortcut takes the key first.
        event->accept();
        if (event->type() == QEvent::KeyPress)
            wait_->cancel();
        return true;
    }

private:
    QWidget *window_;
    TranslationWait *wait_;
};

// Gives the editor this cursor without scrolling the view to it.
void set_cursor_in_place(QTextEdit &editor, const QTextCursor &cursor)
{
    const int horizontal = editor.horizontalScrollBar()->value();
    const int vertical = editor.verticalScrollBar()->value();
    editor.setTextCursor(cursor);
    editor.horizontalScrollBar()->setValue(horizontal);
    editor.verticalScrollBar()->setValue(vertical);
}

void set_cursor_in_place(QTextEdit &editor, int position)
{
    QTextCursor cursor(editor.document());
    cursor.setPosition(position);
    set_cursor_in_place(editor, cursor);
}

// Names the marker that lives while an answer is being inserted.
const QString inserting_translation = QStringLiteral("inserting_translation");

} // namespace

void Penwick::_translate_text(const QString &direction)
{
    // The window takes input while a translation waits; a second one waits for the first to end.
    if (findChild<TranslationWait *>(QString(), Qt::FindDirectChildrenOnly)
        || findChild<QObject *>(inserting_translation, Qt::FindDirectChildrenOnly))
        return;
    const QTextCursor selection = editor->textCursor();
    const QString selected = selection.selectedText();
    if (selected.isEmpty()) {
        prompts().warning(this, QStringLiteral("エラー"), QStringLiteral("翻訳するテキストを選択してください。"));
        return;
    }
    const std::optional<QString> provider =
        readiness::translation_provider(lm_studio_state_of(*this), gemini_state_of(*this));
    if (!provider)
        return;
    // The user may edit while the answer is awaited; the cursor moves with the text.
    QTextCursor after(editor->document());
    after.setPosition(selection.selectionEnd());
    const std::optional<QString> answer = _translate_with_ai(translation::prompt(direction, selected), *provider);
    if (!answer || answer->isEmpty() || after.isNull() || after.document() != editor->document())
        return;
    // A long answer goes in a piece at a time while the window keeps answering; the editor takes
    // no typing meanwhile, so the answer lands whole where it was asked for, as one undo step.
    const QPointer<Penwick> window(this);
    const QPointer<QObject> inserting = new QObject(this);
    inserting->setObjectName(inserting_translation);
    const bool was_read_only = editor->isReadOnly();
    editor->setReadOnly(true);
    // A selection that ends at the insertion point grows with every piece, and what follows the
    // selection (counting its characters) would go over all of it each time. The editor's cursor
    // stands aside at the selection's start meanwhile; a copy follows the text as it would have.
    const QTextCursor following = editor->textCursor();
    const int aside_at = following.selectionStart();
    const bool aside = following.hasSelection() && aside_at < after.position() && following.selectionEnd() >= after.position();
    if (aside)
        set_cursor_in_place(*editor, aside_at);
    output_pieces::insert_into_document(after, QStringLiteral("\n") + *answer);
    if (!window)
        return;
    // Unless the user has placed the cursor since, it comes back as if it had never moved.
    if (aside && !editor->textCursor().hasSelection() && editor->textCursor().position() == aside_at)
        set_cursor_in_place(*editor, following);
    delete inserting.data();
    editor->setReadOnly(was_read_only);
    schedule_preview_update(50);
}

std::optional<QString> Penwick::_translate_with_ai(const QString &prompt, const QString &provider)
{
    const bool gemini = provider == ai::provider_gemini;
    const nlohmann::ordered_json &settings = gemini ? gemini_settings : lm_studio_settings;
    const MessageList history = provider_settings::use_history(settings)
        ? get_history_messages(provider, provider_settings::history_count(settings))
        : MessageList{};
    AiWorker *worker = nullptr;
    if (gemini) {
        worker = new_gemini_worker(*this, env().gemini_api_root, prompt, history);
    } else {
        const std::optional<ChatCompletionsClient> client = get_lm_studio_client();
        if (!client || !selected_model)
            return std::nullopt;
        worker = new AIProcessingThread(*client, *selected_model, prompt, history);
    }

    TranslationWait wait(worker, *env().translation_wait, this);
    // A permanent widget: the character count rewrites the bar's message at every keystroke.
    QLabel waiting(translation::waiting_status_text(0));
    waiting.setObjectName(QStringLiteral("translation_status"));
    status_bar->addPermanentWidget(&waiting);
    connect(&wait, &TranslationWait::progress, &waiting,
            [&waiting](int seconds) { waiting.setText(translation::waiting_status_text(seconds)); });
    const QCursor editor_cursor = editor->viewport()->cursor();
    editor->viewport()->setCursor(Qt::BusyCursor);
    TranslationWait::Outcome outcome;
    {
        EscapeCancels escape(this, &wait);
        outcome = wait.run();
    }
    editor->viewport()->setCursor(editor_cursor);
    status_bar->removeWidget(&waiting);

    switch (outcome) {
    case TranslationWait::Outcome::answered:
        return translation::without_reasoning(wait.text());
    case TranslationWait::Outcome::failed:
        prompts().warning(this, QStringLiteral("エラー"), wait.text());
        return std::nullopt;
    case TranslationWait::Outcome::timed_out:
        prompts().warning(this, QStringLiteral("エラー"), QStringLiteral("翻訳処理がタイムアウトしました。"));
        return std::nullopt;
    case TranslationWait::Outcome::cancelled:
        status_bar->showMessage(QStringLiteral("翻訳を中止しました"), 3000);
        return std::nullopt;
    }
    return std::nullopt;
}
