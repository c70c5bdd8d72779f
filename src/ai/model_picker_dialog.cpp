/*
 * Shows a filtered part of a model list and lets the user accept one row. Each edit of the filter
 * runs refilter, which rebuilds the list widget, chooses a current row and updates the count
 * label. The current row is the only record of the choice: it drives the OK button, and chosen
 * reads it.
 */
#include "ai/model_picker_dialog.h"

#include "ai/ai_constants.h"
#include "ai/model_menu.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ModelPickerDialog::ModelPickerDialog(QWidget *parent, QStringList models, const QString &current)
    : QDialog(parent), models_(std::move(models)), current_(current)
{
    setObjectName(QStringLiteral("model_picker"));
    setWindowTitle(QStringLiteral("モデルを選択"));
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("model_filter"));
    filter_->setPlaceholderText(QStringLiteral("モデル名で絞り込み"));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("model_list"));
    // Uniform sizes let the view measure one row instead of each.
    list_->setUniformItemSizes(true);
    layout->addWidget(list_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("model_count"));
    layout->addWidget(count_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(filter_, &QLineEdit::textChanged, this, &ModelPickerDialog::refilter);
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    // OK follows the current row, so it is disabled when a filter leaves nothing to choose.
    connect(list_, &QListWidget::currentItemChanged, this,
            [buttons](QListWidgetItem *item) { buttons->button(QDialogButtonBox::Ok)->setEnabled(item != nullptr); });
    // The first fill comes after the connections, so the row it selects is also reported to the OK
    // button's handler.
    refilter();
}

void ModelPickerDialog::refilter()
{
    const QStringList shown = model_menu::matching(models_, filter_->text(), ai::model_picker_rows);
    list_->clear();
    list_->addItems(shown);
    const int current = int(shown.indexOf(current_));
    // The model given at construction is preferred whenever it matches, otherwise the first row is
    // taken. current_ does not follow clicks, so editing the filter gives up a row clicked before.
    list_->setCurrentRow(current >= 0 ? current : (shown.isEmpty() ? -1 : 0));
    // Matching stops at the row limit, so a full list cannot tell whether more would match; it is
    // worded as the first part of a longer list.
    if (shown.size() < ai::model_picker_rows)
        count_->setText(QStringLiteral("%1件中 %2件が該当します").arg(models_.size()).arg(shown.size()));
    else
        count_->setText(QStringLiteral("%1件中 最初の%2件を表示しています。名前で絞り込んでください。")
                            .arg(models_.size())
                            .arg(shown.size()));
}

// This does not look at how the dialog ended: after a cancel a row is usually still current, so
// the caller must check the result of exec first.
QString ModelPickerDialog::chosen() const
{
    const QListWidgetItem *item = list_->currentItem();
    return item ? item->text() : QString();
}
