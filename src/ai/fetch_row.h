#pragma once
#include "ai/background_call.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QFormLayout;
class QLabel;
class QPushButton;

// The fetch row of the providers' settings dialogs: a button that starts a fetch, a "キャンセル"
// button shown only while it runs, and a status line under them ("取得中…", then the outcome).
// The fetch runs off the UI thread; cancelling or closing the dialog lets it go unheard.
class FetchRow : public QObject
{
public:
    // Adds the two rows to `form`; the start button is named `button_name` for the tests.
    FetchRow(QFormLayout *form, const QString &button_text, const QString &button_name, QObject *parent);
    ~FetchRow() override;

    template <class Result>
    void start(std::function<Result(const std::atomic_bool *)> work, std::function<void(const Result &)> done)
    {
        cancel();
        set_running(true);
        call_ = run_in_background<Result>(this, std::move(work), [this, done = std::move(done)](const Result &r) {
            call_ = nullptr;
            set_running(false);
            done(r);
        });
    }
    void cancel();
    bool running() const { return !call_.isNull(); }
    void set_status(const QString &text);
    QPushButton *button() const { return button_; }

private:
    void set_running(bool running);
    void fit_window();

    QString button_text_;
    QPointer<BackgroundCall> call_;
    QPushButton *button_ = nullptr;
    QPushButton *cancel_button_ = nullptr;
    QLabel *status_ = nullptr;
};
