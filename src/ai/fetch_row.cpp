#include "ai/fetch_row.h"

#include "ai/ai_messages.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

FetchRow::FetchRow(QFormLayout *form, const QString &button_text, const QString &button_name, QObject *parent)
    : QObject(parent), button_text_(button_text)
{
    button_ = new QPushButton(button_text);
    button_->setObjectName(button_name);
    cancel_button_ = new QPushButton(QStringLiteral("キャンセル"));
    cancel_button_->setObjectName(QStringLiteral("cancel_fetch_button"));
    cancel_button_->setVisible(false);
    // Return in the dialog means OK, never one of these.
    button_->setAutoDefault(false);
    cancel_button_->setAutoDefault(false);
    QObject::connect(cancel_button_, &QPushButton::clicked, this, &FetchRow::cancel);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button_);
    buttons->addWidget(cancel_button_);
    buttons->addStretch();
    form->addRow(QString(), buttons);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("fetch_status_label"));
    status_->setWordWrap(true);
    form->addRow(QString(), status_);
}

FetchRow::~FetchRow()
{
    if (call_)
        call_->cancel();
}

void FetchRow::cancel()
{
    if (!call_)
        return;
    call_->cancel();
    call_ = nullptr;
    set_running(false);
    status_->setText(ai_messages::fetch_cancelled());
}

void FetchRow::set_status(const QString &text)
{
    status_->setText(text);
}

void FetchRow::set_running(bool running)
{
    button_->setEnabled(!running);
    button_->setText(running ? QStringLiteral("取得中...") : button_text_);
    cancel_button_->setVisible(running);
    if (running)
        status_->setText(ai_messages::fetching());
}
