/*
 * Runs one cancellable background fetch from a form, building its buttons and status label and
 * switching them between idle and running. Everything hangs on call_, which is set while a fetch
 * is on its way and null otherwise, so cancelling acts only when there is something to cancel.
 * Every status text passes through one setter, which also refits the window.
 */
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

// Cancels the call directly instead of through cancel(), which would write to widgets that the
// closing form may already have destroyed.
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
    set_status(ai_messages::fetch_cancelled());
}

void FetchRow::set_status(const QString &text)
{
    status_->setText(text);
    fit_window();
}

// A dialog is laid out for the empty status line; a message of two or three wrapped lines must
// make it taller rather than be cut off.
void FetchRow::fit_window()
{
    QWidget *window = status_->window();
    QLayout *layout = window->layout();
    if (!layout)
        return;
    layout->activate();
    // Wrapped text needs more height the narrower the window is, so the height is asked for at the
    // present width. The window only grows: 300 high and needing 340 it becomes 340, needing 260
    // it stays.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                                   : layout->totalSizeHint().height();
    if (needed > window->height())
        window->resize(window->width(), needed);
}

void FetchRow::set_running(bool running)
{
    button_->setEnabled(!running);
    button_->setText(running ? QStringLiteral("取得中...") : button_text_);
    cancel_button_->setVisible(running);
    if (running)
        set_status(ai_messages::fetching());
}
