/*
 * Opens the AI dialog for text from the editor, for an empty prompt or for a template, and
 * supplies the hooks through which the dialog reaches the window. The menu handlers go through
 * show_ai_processing_dialog, while templates call open_ai_dialog directly; both end in the same
 * modal dialog. For each send the make_request hook reads the current settings and history and
 * returns a worker set up for the provider, or nothing when the send is not to happen. Finished
 * pairs come back through record_pair into the history that the next request reads.
 */
#include "app/penwick.h"

#include "ai/ai_constants.h"
#include "ai/ai_dialog.h"
#include "ai/ai_messages.h"
#include "ai/context_lengths.h"
#include "ai/context_window.h"
#include "ai/prompt_template_menus.h"
#include "ai/penwick_ai_state.h"
#include "ai/provider_settings.h"
#include "ai/workers.h"
#include "app/user_prompts.h"
#include "core/console.h"
#include "editor/drag_drop_text_edit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

void Penwick::ai_process_editor()
{
    const QString text = editor->toPlainText();
    // Trimming only serves the test for blank text; the editor's text is passed on with its
    // whitespace.
    if (text.trimmed().isEmpty()) {
        prompts().warning(this, QStringLiteral("エラー"), QStringLiteral("エディタが空です。"));
        return;
    }
    show_ai_processing_dialog(text, QStringLiteral("エディタ"), ai::provider_lmstudio);
}

void Penwick::ai_process_dialog()
{
    show_ai_processing_dialog(QString(), QStringLiteral("ダイアログ"), ai::provider_lmstudio);
}

void Penwick::ai_gemini_process_editor()
{
    const QString text = editor->toPlainText();
    if (text.trimmed().isEmpty()) {
        prompts().warning(this, QStringLiteral("エラー"), QStringLiteral("エディタが空です。"));
        return;
    }
    show_ai_processing_dialog(text, QStringLiteral("エディタ"), ai::provider_gemini);
}

void Penwick::ai_gemini_process_dialog()
{
    show_ai_processing_dialog(QString(), QStringLiteral("ダイアログ"), ai::provider_gemini);
}

void Penwick::show_ai_processing_dialog(const QString &prompt_text, const QString &source_name, const QString &provider)
{
    // The source name decides whether the prompt is sent at once: text from the editor is, while
    // the empty dialog waits for the user to type.
    open_ai_dialog(prompt_text, source_name, provider, source_name == QStringLiteral("エディタ"));
}

// The template entries sit below "ダイアログ" in both AI menus (model entries follow in the local one).
void Penwick::add_prompt_template_menu(QMenu *menu, QAction *before, const QString &provider)
{
    // One object serves both menus, so it is built on the first call only, and its hooks get the
    // provider with each call instead of capturing one. history_file must be set by then, because
    // the template file is placed in its folder.
    if (!prompt_templates_) {
        PromptTemplateMenus::Hooks hooks;
        hooks.prompts = &prompts();
        hooks.selected_text = [this] { return editor->textCursor().selectedText(); };
        hooks.provider_ready = [this](const QString &provider) {
            // A template counts as ready when its provider's dialog entry is enabled, so both
            // follow the same condition.
            QAction *entry = provider == ai::provider_gemini ? gemini_dialog_action : ai_dialog_action;
            return entry && entry->isEnabled();
        };
        hooks.run = [this](const QString &prompt, const QString &name, const QString &provider) {
            // Templates skip show_ai_processing_dialog because their names are free text; the name
            // comparison there must not decide whether they are sent.
            open_ai_dialog(prompt, name, provider, true);
        };
        prompt_templates_ = std::make_unique<PromptTemplateMenus>(
            this, QFileInfo(history_file).absoluteDir().filePath(prompt_templates::file_name), std::move(hooks));
    }
    prompt_templates_->add_menu(menu, before, provider);
}

void Penwick::open_ai_dialog(const QString &prompt_text, const QString &source_name, const QString &provider,
                             bool send_at_once)
{
    // The hooks capture the provider by value, so history is read, recorded and cleared under the
    // same provider for as long as the dialog is open.
    AiDialogHooks hooks;
    hooks.prompts = &prompts();
    hooks.beep = [] { QApplication::beep(); };
    hooks.clear_history = [this, provider] { clear_history(provider); };
    hooks.record_pair = [this, provider](const QString &prompt, const QString &answer) {
        add_to_history(provider, prompt, answer);
    };
    // Where an answer goes in: the caret or selection at the moment of sending.
    hooks.capture_target = [this] {
        return std::make_unique<AnswerTarget>(editor->textCursor(), [this] { schedule_preview_update(50); });
    };
    // Settings and history are taken as they are at each send, so a conversation builds up.
    hooks.make_request = [this, provider](const QString &prompt) -> std::optional<AiRequest> {
        const bool gemini = provider == ai::provider_gemini;
        const nlohmann::ordered_json &settings = gemini ? gemini_settings : lm_studio_settings;
        const bool use_history = provider_settings::use_history(settings);
        const MessageList history = use_history
            ? get_history_messages(provider, provider_settings::history_count(settings))
            : MessageList{};
        if (gemini) {
            AiWorker *worker = new_gemini_worker(*this, env().gemini_api_root, prompt, history);
            // The dialog shows the answer as it is written.
            worker->streaming = true;
            return AiRequest{worker,
                             QStringLiteral("Geminiモデル '%1' で処理中...").arg(provider_settings::gemini_model(settings)),
                             use_history};
        }
        // This check must come before the context lookup and the worker, since both dereference
        // selected_model.
        if (!selected_model) {
            prompts().warning(this, QStringLiteral("エラー"),
                              QStringLiteral("モデルが選択されていません。\nAIメニューからモデルを選択してください。"));
            return std::nullopt;
        }
        // Local servers cut a prompt longer than their context window without a word.
        const qint64 estimate = context_window::estimate_tokens(prompt, history);
        const std::optional<qint64> context_length =
            context_lengths_of(this).known(lm_studio_base_url, *selected_model);
        // An unknown context length skips the question, as there is nothing to compare the
        // estimate with.
        if (context_length && context_window::exceeds(estimate, *context_length)) {
            const ai_messages::Message question = ai_messages::context_exceeded(
                estimate, *context_length, ai_messages::server_of(lm_studio_base_url));
            console::log(QStringLiteral("AI"), question.detail);
            // Cancel is the default button, so pressing Enter does not send a prompt that is
            // expected to be cut.
            if (prompts().question(this, QStringLiteral("警告"), question.full(), QMessageBox::Yes | QMessageBox::Cancel,
                                   QMessageBox::Cancel)
                != QMessageBox::Yes)
                return std::nullopt;
        }
        const std::optional<ChatCompletionsClient> client = get_lm_studio_client();
        if (!client)
            return std::nullopt;
        // The worker is created after the last early return, so a refused send leaves no worker
        // behind.
        auto *worker = new AIProcessingThread(*client, *selected_model, prompt, history);
        // The dialog shows the answer as it is written.
        worker->streaming = true;
        AiRequest request{worker, QStringLiteral("モデル '%1' で処理中...").arg(*selected_model), use_history};
        // The note compares the estimate made before sending with the prompt tokens the server
        // reports having read. Both captured values are copies from the time of sending, so
        // choosing another model later does not change the comparison. Without a response or a
        // token count the note is empty.
        request.answer_note = [estimate, context_length](AiWorker *worker) {
            const auto *local = qobject_cast<AIProcessingThread *>(worker);
            if (!local || !local->_response || !local->_response->prompt_tokens)
                return QString();
            const qint64 read = *local->_response->prompt_tokens;
            if (!context_window::was_cut(estimate, read, context_length))
                return QString();
            return ai_messages::prompt_cut(read, estimate, context_length).full();
        };
        return request;
    };

    AIProcessingDialog dialog(this, prompt_text, source_name, provider, std::move(hooks));
    if (send_at_once) {
        // The dialog has to be visible before process_ai starts. The pending events are handled
        // once to let it appear, with user input held back so that no click or key can act on it
        // before the send has begun.
        dialog.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        dialog.process_ai();
    }
    dialog.exec();
    // The dialog and its hooks live on this stack frame, so work still running when exec returns
    // is stopped before they are destroyed.
    dialog.stop_processing();
}
