#include "ai/lm_studio_settings_dialog.h"

#include "ai/ai_constants.h"
#include "ai/settings_rows.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

LmStudioSettingsDialog::LmStudioSettingsDialog(QWidget *parent, const QString &base_url, bool use_history,
                                               int history_count)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("LM Studio設定"));
    setMinimumWidth(400);
    setModal(true);
    auto *form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    url_edit_ = new QLineEdit(base_url.isEmpty() ? ai::default_lm_studio_base_url : base_url);
    url_edit_->setObjectName(QStringLiteral("url_edit"));
    form->addRow(QStringLiteral("サーバーURL"), url_edit_);
    const HistoryRows history = add_history_rows(form, use_history, history_count);
    use_history_check_ = history.use_history;
    history_count_spin_ = history.history_count;
    add_ok_cancel_row(this, form);
}

QString LmStudioSettingsDialog::base_url() const
{
    const QString url = url_edit_->text().trimmed();
    return url.isEmpty() ? ai::default_lm_studio_base_url : url;
}

bool LmStudioSettingsDialog::use_history() const
{
    return use_history_check_->isChecked();
}

int LmStudioSettingsDialog::history_count() const
{
    return history_count_spin_->value();
}
