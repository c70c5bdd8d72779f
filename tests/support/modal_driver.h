#pragma once
#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QDialog;
class QWidget;

// Watches for a modal dialog and drives it from inside its own event loop. Looking ends when
// the dialog was driven, when the time-out passes or on stop(); the watch does not depend on
// the handle being kept, so a caller that only needs the dialog answered may drop it.
class ModalDriver
{
public:
    // `drive` returns false when the active modal widget is not the awaited one.
    ModalDriver(std::function<bool(QWidget *)> drive, std::chrono::milliseconds timeout);

    bool seen() const;   // the dialog was driven
    // Ends the watch, for a test in which no dialog should open: a watch left running would
    // catch the next test's dialog.
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Runs fn on the first active modal dialog of type D for which `ready` holds (a dialog that
// fills itself in after opening); without `ready`, on the first one. A dialog fn leaves open is
// rejected, so a failed check inside fn never leaves the test hanging in exec().
template <class D>
ModalDriver when_modal(std::function<void(D *)> fn, std::function<bool(D *)> ready,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return ModalDriver(
        [fn = std::move(fn), ready = std::move(ready)](QWidget *modal) {
            auto *dialog = qobject_cast<D *>(modal);
            if (!dialog || (ready && !ready(dialog)))
                return false;
            QPointer<D> alive(dialog);
            fn(dialog);
            if (alive && alive->isVisible())
                alive->reject();
            return true;
        },
        timeout);
}

template <class D>
ModalDriver when_modal(std::function<void(D *)> fn, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return when_modal<D>(std::move(fn), {}, timeout);
}

// Clicks a standard button of the dialog's button box.
void press(QDialog *dialog, QDialogButtonBox::StandardButton button);
