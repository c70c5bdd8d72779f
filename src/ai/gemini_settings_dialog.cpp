#include "ai/gemini_settings_dialog.h"

#include "ai/ai_constants.h"
#include "ai/settings_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

GeminiSettingsDialog::GeminiSettingsDialog(QWidget *parent, const QString &api_key, const QString &model,
                                           bool use_history, int history_count, RefreshModels refresh_models)
    : QDialog(parent), refresh_models_(std::move(refresh_models))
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
    const QString shown_model = model.isEmpty() ? ai::default_gemini_model : model;
    model_combo_->addItem(shown_model);
    model_combo_->setCurrentText(shown_model);
    form->addRow(QStringLiteral("モデル"), model_combo_);

    refresh_button_ = new QPushButton(QStringLiteral("モデル一覧を取得"));
    refresh_button_->setObjectName(QStringLiteral("refresh_button"));
    connect(refresh_button_, &QPushButton::clicked, this, [this] {
        if (refresh_models_)
            refresh_models_(key_edit_, model_combo_, refresh_button_, true);
    });
    form->addRow(QString(), refresh_button_);

    const HistoryRows history = add_history_rows(form, use_history, history_count);
    use_history_check_ = history.use_history;
    history_count_spin_ = history.history_count;
    add_ok_cancel_row(this, form);
}

void GeminiSettingsDialog::refresh_if_key_present()
{
    if (!key_edit_->text().trimmed().isEmpty() && refresh_models_)
        refresh_models_(key_edit_, model_combo_, refresh_button_, false);
}

QString GeminiSettingsDialog::api_key() const
{
    return key_edit_->text().trimmed();
}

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
