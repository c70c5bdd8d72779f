/*
 * Builds a form for a server's address, key and history switches, and reports under it whether the
 * server answers and which models it lists. The address field is the one source of truth: picking
 * a preset only writes into it, and follow_address sets the preset box from whatever it then
 * holds. A probe takes the trimmed field values, hands them to the fetch hook through the fetch
 * row, and show_outcome turns the result into a status text. The first show starts one probe, and
 * the button starts others.
 */
#include "ai/lm_studio_settings_dialog.h"

#include "ai/ai_constants.h"
#include "ai/ai_messages.h"
#include "ai/fetch_row.h"
#include "ai/server_presets.h"
#include "ai/settings_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

LmStudioSettingsDialog::LmStudioSettingsDialog(QWidget *parent, const QString &base_url, const QString &api_key,
                                               bool use_history, int history_count, LmStudioSettingsHooks hooks)
    : QDialog(parent), hooks_(std::move(hooks))
{
    setWindowTitle(QStringLiteral("LM Studio設定"));
    setMinimumWidth(400);
    setModal(true);
    auto *form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    preset_combo_ = new QComboBox;
    preset_combo_->setObjectName(QStringLiteral("preset_combo"));
    for (const server_presets::Preset &preset : server_presets::all())
        preset_combo_->addItem(preset.name, preset.base_url);
    // The custom entry must stay last and carry no address: follow_address finds it as the last
    // row, and picking it leaves the typed address alone.
    preset_combo_->addItem(server_presets::custom_name());
    form->addRow(QStringLiteral("サーバーの種類"), preset_combo_);

    url_edit_ = new QLineEdit(base_url.isEmpty() ? ai::default_lm_studio_base_url : base_url);
    url_edit_->setObjectName(QStringLiteral("url_edit"));
    form->addRow(QStringLiteral("サーバーURL"), url_edit_);

    key_edit_ = new QLineEdit(api_key);
    key_edit_->setObjectName(QStringLiteral("api_key_edit"));
    key_edit_->setEchoMode(QLineEdit::Password);
    key_edit_->setPlaceholderText(QStringLiteral("認証を使うサーバーのみ"));
    form->addRow(QStringLiteral("APIキー"), key_edit_);

    fetch_row_ = new FetchRow(form, QStringLiteral("接続を確認"), QStringLiteral("probe_button"), this);
    connect(fetch_row_->button(), &QPushButton::clicked, this, &LmStudioSettingsDialog::probe);

    const HistoryRows history = add_history_rows(form, use_history, history_count);
    use_history_check_ = history.use_history;
    history_count_spin_ = history.history_count;
    add_ok_cancel_row(this, form);

    // The first call matches the preset box to the address passed in, since the connection below
    // only reports later edits.
    follow_address();
    connect(url_edit_, &QLineEdit::textChanged, this, &LmStudioSettingsDialog::follow_address);
    // activated comes only from a choice by the user, not from setCurrentIndex, so follow_address
    // cannot set off a rewrite of the address being typed.
    connect(preset_combo_, &QComboBox::activated, this, [this](int index) {
        const QString address = preset_combo_->itemData(index).toString();
        if (!address.isEmpty())
            url_edit_->setText(address);
    });
}

// The kind shown always matches the address typed.
void LmStudioSettingsDialog::follow_address()
{
    const int preset = server_presets::preset_of(url_edit_->text());
    const QSignalBlocker block(preset_combo_);
    // preset_of gives an index used directly as a row, so the rows must keep the order of
    // server_presets::all(). A negative index means no preset fits and selects the custom entry.
    preset_combo_->setCurrentIndex(preset >= 0 ? preset : preset_combo_->count() - 1);
}

void LmStudioSettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!first_show_)
        return;
    first_show_ = false;
    // The zero timer lets the show event finish before the probe starts. The flag above keeps a
    // later show from probing again.
    QTimer::singleShot(0, this, &LmStudioSettingsDialog::probe);
}

void LmStudioSettingsDialog::probe()
{
    // The hooks may be left at their default, and then a probe does nothing.
    if (!hooks_.fetch_models)
        return;
    // The address is read once and used for both the request and the report, so an error names the
    // server that was asked even if the field was edited meanwhile.
    const QString address = base_url();
    // The first function works on copies of the hook, address and key and does not capture the
    // dialog, because it runs off the UI thread. Only the second one touches the dialog.
    fetch_row_->start<probes::LmStudioModels>(
        [fetch = hooks_.fetch_models, address, key = api_key()](const std::atomic_bool *abort) {
            return fetch(address, key, abort);
        },
        [this, address](const probes::LmStudioModels &models) { show_outcome(address, models); });
}

void LmStudioSettingsDialog::cancel_probe()
{
    fetch_row_->cancel();
}

bool LmStudioSettingsDialog::probing() const
{
    return fetch_row_->running();
}

void LmStudioSettingsDialog::show_outcome(const QString &base_url, const probes::LmStudioModels &models)
{
    // An unreachable server and a server with no models are told apart, because the user has to
    // act differently on each.
    if (!models.reached) {
        const ai_messages::Context context{ai_messages::Provider::lm_studio, ai_messages::server_of(base_url), {},
                                           ai::model_list_timeout};
        fetch_row_->set_status(ai_messages::describe(models.cause, context, models.detail).full());
        return;
    }
    if (models.ids.isEmpty()) {
        fetch_row_->set_status(QStringLiteral("接続できました。モデルが見つかりません。サーバーでモデルを読み込んでください。"));
        return;
    }
    // At most five names are shown, but the count covers them all: seven models give "7", five
    // names and "…".
    QStringList shown = models.ids.mid(0, 5);
    if (models.ids.size() > 5)
        shown.append(QStringLiteral("…"));
    // The names are filled in last, so a "%" followed by a digit inside a model name is not taken
    // for a placeholder.
    fetch_row_->set_status(
        QStringLiteral("接続できました。%1個のモデル: %2").arg(models.ids.size()).arg(shown.join(QStringLiteral(", "))));
}

QString LmStudioSettingsDialog::base_url() const
{
    const QString url = url_edit_->text().trimmed();
    return url.isEmpty() ? ai::default_lm_studio_base_url : url;
}

QString LmStudioSettingsDialog::api_key() const
{
    return key_edit_->text().trimmed();
}

bool LmStudioSettingsDialog::use_history() const
{
    return use_history_check_->isChecked();
}

int LmStudioSettingsDialog::history_count() const
{
    return history_count_spin_->value();
}
