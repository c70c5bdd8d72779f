#include "blog/post_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

WordPressPostDialog::WordPressPostDialog(QWidget *parent)
    : QDialog(parent),
      title_edit_(new QLineEdit(QStringLiteral("新規投稿"), this)),
      category_edit_(new QLineEdit(QStringLiteral("未分類"), this)),
      status_combo_(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("WordPress投稿"));
    setModal(true);
    setMinimumWidth(400);
    title_edit_->setObjectName(QStringLiteral("title_edit"));
    category_edit_->setObjectName(QStringLiteral("category_edit"));
    status_combo_->setObjectName(QStringLiteral("status_combo"));
    status_combo_->addItems({QStringLiteral("draft"), QStringLiteral("publish")});

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("タイトル"), title_edit_);
    form->addRow(QStringLiteral("カテゴリ（カンマ区切り）"), category_edit_);
    form->addRow(QStringLiteral("ステータス"), status_combo_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString WordPressPostDialog::title_text() const
{
    return title_edit_->text();
}

QString WordPressPostDialog::category_text() const
{
    return category_edit_->text();
}

QString WordPressPostDialog::status() const
{
    return status_combo_->currentText();
}
