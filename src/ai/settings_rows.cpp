/*
 * Builds the closing rows of a settings form. The widgets are created without a parent and the
 * form takes them over when they are added, so callers use the returned pointers to read values
 * and must not delete them.
 */
#include "ai/settings_rows.h"

#include "ai/ai_constants.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

HistoryRows add_history_rows(QFormLayout *form, bool use_history, int history_count)
{
    HistoryRows rows;
    rows.use_history = new QCheckBox;
    rows.use_history->setObjectName(QStringLiteral("use_history_check"));
    rows.use_history->setChecked(use_history);
    form->addRow(QStringLiteral("履歴を使用"), rows.use_history);
    rows.history_count = new QSpinBox;
    rows.history_count->setObjectName(QStringLiteral("history_count_spin"));
    // The range comes before the value: a spin box starts with 0 to 99, so a count of 100 set
    // first would be cut to 99.
    rows.history_count->setRange(0, ai::max_history_count);
    rows.history_count->setValue(history_count);
    form->addRow(QStringLiteral("履歴数"), rows.history_count);
    return rows;
}

void add_ok_cancel_row(QDialog *dialog, QFormLayout *form)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
}
