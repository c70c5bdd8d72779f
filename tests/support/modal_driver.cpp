/*
 * Polls for an active modal widget with a timer, which keeps firing inside the dialog's own event
 * loop, and hands the widget to the drive function until that accepts, time runs out or the watch
 * is stopped.
 */
#include "support/modal_driver.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

struct ModalDriver::State
{
    QTimer *poll = nullptr;   // owns a reference to this state through its slot until deleted
    QDeadlineTimer deadline;
    bool seen = false;

    void finish()
    {
        if (!poll)
            return;
        poll->stop();
        // This can run inside the timer's own slot, so the timer must outlive the signal being
        // delivered.
        poll->deleteLater();
        poll = nullptr;
    }
};

ModalDriver::ModalDriver(std::function<bool(QWidget *)> drive, std::chrono::milliseconds timeout)
    : state_(std::make_shared<State>())
{
    state_->deadline.setRemainingTime(timeout);
    // Parented to qApp, so the application object must exist first.
    state_->poll = new QTimer(qApp);
    state_->poll->setInterval(10);
    QTimer *poll = state_->poll;
    QObject::connect(poll, &QTimer::timeout, poll, [state = state_, poll, drive = std::move(drive)] {
        if (state->deadline.hasExpired()) {
            state->finish();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Paused while driving: the dialog may run further event loops.
        poll->stop();
        // drive may itself call stop(), which clears state->poll; polling must then not restart.
        if (drive(modal)) {
            state->seen = true;
            state->finish();
        } else if (state->poll) {
            poll->start();
        }
    });
    poll->start();
}

bool ModalDriver::seen() const
{
    return state_->seen;
}

void ModalDriver::stop()
{
    state_->finish();
}

void press(QDialog *dialog, QDialogButtonBox::StandardButton button)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    QPushButton *b = box ? box->button(button) : nullptr;
    if (!b)
        qFatal("the dialog has no such button");
    b->click();
}
