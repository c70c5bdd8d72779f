/*
 * Lets the user edit the API key, model and history settings, and fills the model box from a
 * listing fetched in the background. The listing starts by itself after the first show if a key is
 * present, or on a click of the fetch button; both paths meet in refresh_models(), and the result
 * comes back through show_models(). A flag handed along that path decides whether message boxes
 * appear, so the automatic fetch reports only in the status line. The accessors read the widgets
 * directly, so they give the current contents whether or not a listing ever arrived.
 */
#include "ai/gemini_settings_dialog.h"

#include "ai/ai_constants.h"
#include "ai/ai_messages.h"
#include "ai/fetch_row.h"
#include "ai/settings_rows.h"
#include "app/user_prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

ai_messages::Message listing_failure(const probes::GeminiModelList &list)
{
    return ai_messages::describe(list.cause, {ai_messages::Provider::gemini, {}, {}, ai::gemini_model_list_deadline},
                                 list.detail);
}

} // namespace

GeminiSettingsDialog::GeminiSettingsDialog(QWidget *parent, const QString &api_key, const QString &model,
                                           bool use_history, int history_count, GeminiSettingsHooks hooks)
    : QDialog(parent), hooks_(std::move(hooks))
{
    setWindowTitle(QStringLiteral("Gemini設定"));
    setMinimumWidth(400);
    setModal(true);
    auto *form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    key_edit_ = new QLineEdit(api_key);
    key_edit_->setObjectName(QStringLiteral("api_key_edit"));
    key_edit_->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("APIキー"), key_edit_);

    model_combo_ = new QComboBox;
    model_combo_->setObjectName(QStringLiteral("model_combo"));
    model_combo_->setEditable(true);
    // The box starts with just the stored name, or the default if none is stored, so the dialog is
    // usable before or without a listing.
    const QString shown_model = model.isEmpty() ? ai::default_gemini_model : model;
    model_combo_->addItem(shown_model);
    model_combo_->setCurrentText(shown_model);
    form->addRow(QStringLiteral("モデル"), model_combo_);

    fetch_row_ = new FetchRow(form, QStringLiteral("モデル一覧を取得"), QStringLiteral("refresh_button"), this);
    connect(fetch_row_->button(), &QPushButton::clicked, this, [this] { refresh_models(true); });

    const HistoryRows history = add_history_rows(form, use_history, history_count);
    use_history_check_ = history.use_history;
    history_count_spin_ = history.history_count;
    add_ok_cancel_row(this, form);
}

// A dialog can be shown more than once, and the flag keeps a later show from fetching again and
// replacing the user's choice.
void GeminiSettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!first_show_)
        return;
    first_show_ = false;
    // After the dialog has painted, never before.
    QTimer::singleShot(0, this, &GeminiSettingsDialog::refresh_if_key_present);
}

void GeminiSettingsDialog::refresh_if_key_present()
{
    if (!key_edit_->text().trimmed().isEmpty())
        refresh_models(false);
}

// The key is read from the field as it stands, so an unsaved key can be tried out. The worker gets
// copies of the key and the hook and so touches no widget; only the completion handler does.
void GeminiSettingsDialog::refresh_models(bool show_message)
{
    const QString key = key_edit_->text().trimmed();
    if (key.isEmpty()) {
        if (show_message && hooks_.prompts)
            hooks_.prompts->warning(this, QStringLiteral("エラー"), QStringLiteral("APIキーを入力してください。"));
        return;
    }
    if (!hooks_.fetch_models)
        return;
    // The newest request wins; an older one still on its way is let go.
    fetch_row_->start<probes::GeminiModelList>(
        [fetch = hooks_.fetch_models, key](const std::atomic_bool *abort) { return fetch(key, abort); },
        [this, show_message](const probes::GeminiModelList &list) { show_models(list, show_message); });
}

void GeminiSettingsDialog::cancel_refresh()
{
    fetch_row_->cancel();
}

bool GeminiSettingsDialog::refreshing() const
{
    return fetch_row_->running();
}

void GeminiSettingsDialog::show_models(const probes::GeminiModelList &list, bool show_message)
{
    const QStringList &models = list.names;
    // With no names to offer, the box is left untouched and the current model survives. The status
    // line names the cause if there is one and otherwise falls back to a general text.
    if (models.isEmpty()) {
        fetch_row_->set_status(list.cause == ai_messages::Cause::none
                                         ? QStringLiteral("モデル一覧の取得に失敗しました。")
                                         : listing_failure(list).text);
        if (show_message && hooks_.prompts)
            hooks_.prompts->warning(
                this, QStringLiteral("警告"),
                QStringLiteral("モデル一覧の取得に失敗しました。\n\n考えられる原因:\n1. APIキーが正しくない\n"
                               "2. インターネット接続の問題\n3. Google Generative AI APIのサービス障害\n\n"
                               "コンソールに詳細なエラーログが出力されています。"));
        return;
    }
    // Must be read before clear(), which also empties the edit field. If "b" was entered and the
    // list is a, b, c, index 1 is selected again; a name not in the list gives -1 and is replaced
    // by the first entry.
    const QString remembered = model_combo_->currentText();
    model_combo_->clear();
    model_combo_->addItems(models);
    const int index = models.indexOf(remembered);
    model_combo_->setCurrentIndex(index >= 0 ? index : 0);
    // Built-in names come with a failure, yet they have already been put in the box above and can
    // be chosen, so this branch adds only the warnings.
    if (list.built_in) {
        // Names the API did not confirm are marked as such, item by item and under the box.
        const QString unchecked = QStringLiteral("未確認: APIから一覧を取得できなかったため、組み込みの候補を表示しています。");
        for (int i = 0; i < model_combo_->count(); ++i)
            model_combo_->setItemData(i, unchecked, Qt::ToolTipRole);
        const ai_messages::Message failure = listing_failure(list);
        fetch_row_->set_status(failure.text + QLatin1Char('\n') + ai_messages::built_in_models_note());
        if (show_message && hooks_.prompts)
            hooks_.prompts->warning(this, QStringLiteral("警告"),
                                    failure.full() + QStringLiteral("\n\n") + ai_messages::built_in_models_note());
        return;
    }
    fetch_row_->set_status(QStringLiteral("%1個のモデルを取得しました。").arg(models.size()));
    if (show_message && hooks_.prompts) {
        // The message box shows at most ten names to stay readable: 12 models give the count 12,
        // ten names and an ellipsis, while exactly ten give no ellipsis.
        QString text = QStringLiteral("%1個のモデルを取得しました。\n\n取得したモデル:\n").arg(models.size())
            + models.mid(0, 10).join(QLatin1Char('\n'));
        if (models.size() > 10)
            text += QStringLiteral("\n...");
        hooks_.prompts->information(this, QStringLiteral("成功"), text);
    }
}

QString GeminiSettingsDialog::api_key() const
{
    return key_edit_->text().trimmed();
}

// A box the user has emptied yields the default model, so callers need no fallback of their own.
QString GeminiSettingsDialog::model() const
{
    const QString model = model_combo_->currentText().trimmed();
    return model.isEmpty() ? ai::default_gemini_model : model;
}

bool GeminiSettingsDialog::use_history() const
{
    return use_history_check_->isChecked();
}

int GeminiSettingsDialog::history_count() const
{
    return history_count_spin_->value();
}
