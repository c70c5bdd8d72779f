#include "ai/lm_studio_settings_dialog.h"

#include "ai/ai_constants.h"

#include <QCheckBox>
#include <QDialogButtonBox>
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
    use_history_check_ = new QCheckBox;
    use_history_check_->setObjectName(QStringLiteral("use_history_check"));
    use_history_check_->setChecked(use_history);
    form->addRow(QStringLiteral("履歴を使用"), use_history_check_);
    history_count_spin_ = new QSpinBox;
    history_count_spin_->setObjectName(QStringLiteral("history_count_spin"));
    history_count_spin_->setRange(0, ai::max_history_count);
    history_count_spin_->setValue(history_count);
    form->addRow(QStringLiteral("履歴数"), history_count_spin_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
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
