#include "app/penwick.h"

#include "ai/ai_constants.h"
#include "ai/penwick_ai_state.h"
#include "ai/provider_settings.h"
#include "ai/translation.h"
#include "ai/workers.h"
#include "app/user_prompts.h"
#include "editor/drag_drop_text_edit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTextCursor>

void Penwick::translate_text_je()
{
    _translate_text(translation::japanese_to_english);
}

void Penwick::translate_text_ej()
{
    _translate_text(translation::english_to_japanese);
}

void Penwick::_translate_text(const QString &direction)
{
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
    const std::optional<QString> answer = _translate_with_ai(translation::prompt(direction, selected), *provider);
    if (!answer || answer->isEmpty())
        return;
    QTextCursor after(editor->document());
    after.setPosition(selection.selectionEnd());
    after.beginEditBlock();
    after.insertText(QStringLiteral("\n") + *answer);
    after.endEditBlock();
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

    // The handlers live only as long as this call: a late answer finds nobody to tell.
    QObject receiver;
    std::optional<QString> answer;
    std::optional<QString> error;
    connect(worker, &AiWorker::finished, &receiver, [&answer](const QString &text) { answer = text; });
    connect(worker, &AiWorker::error, &receiver, [&error](const QString &message) { error = message; });
    // A cut or blocked translation is not put into the document.
    connect(worker, &AiWorker::incomplete, &receiver, [&error](const QString &, const QString &note) { error = note; });
    worker->release_when_done();
    worker->start();

    // Blocks the UI thread, bounded; the worker never needs it to finish.
    if (!worker->wait(QDeadlineTimer(*env().translation_wait))) {
        worker->cancel();
        prompts().warning(this, QStringLiteral("エラー"), QStringLiteral("翻訳処理がタイムアウトしました。"));
        return std::nullopt;
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (error) {
        prompts().warning(this, QStringLiteral("エラー"), *error);
        return std::nullopt;
    }
    return answer;
}
