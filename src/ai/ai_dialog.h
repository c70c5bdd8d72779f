#pragma once
#include "ai/answer_target.h"
#include "ai/workers.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class UserPrompts;

// One request the window prepared for the dialog: a worker not yet started, the status text and
// whether the answer joins the history.
struct AiRequest
{
    AiWorker *worker = nullptr;
    QString status_text;
    bool use_history = false;
    // A line to show under the answer (for example that the server cut the prompt), read from
    // the worker once it has answered; empty for none.
    std::function<QString(AiWorker *worker)> answer_note;
};

// What the dialog needs from the window, and nothing more.
struct AiDialogHooks
{
    UserPrompts *prompts = nullptr;
    // A worker for the trimmed prompt, or nothing when the request cannot go (the hook has told
    // the user why).
    std::function<std::optional<AiRequest>(const QString &prompt)> make_request;
    std::function<void(const QString &prompt, const QString &answer)> record_pair;
    std::function<void()> clear_history;
    std::function<void()> beep;
    // Where the answer of the request being sent may go in the document (taken at each send);
    // without it, the answer can only be copied.
    std::function<std::unique_ptr<AnswerTarget>()> capture_target;
};

// "経過時間: " followed by minutes and seconds, each at least two digits.
QString elapsed_clock_text(int elapsed_seconds);

// What the output box shows of a stopped request: the text received so far, marked as cut off.
QString stopped_output_text(const QString &received_text);

// "応答開始まで: 1.2秒": how long the first piece of a streamed answer took.
QString first_token_text(qint64 elapsed_ms);

// The AI processing dialog: a prompt, Send, a running clock while a worker answers, Stop,
// copy, new chat. It tracks at most one worker; a worker it stops tracking is disconnected
// first and deletes itself when its thread ends, never with the dialog.
class AIProcessingDialog : public QDialog
{
    Q_OBJECT
public:
    AIProcessingDialog(QWidget *parent, const QString &prompt_text, const QString &source_name,
                       const QString &provider, AiDialogHooks hooks);
    ~AIProcessingDialog() override;

    QString provider() const { return provider_; }
    AiWorker *ai_thread() const { return ai_thread_.data(); }
    int elapsed_seconds() const { return elapsed_seconds_; }
    QTimer *elapsed_timer() const { return elapsed_timer_; }

    void process_ai();
    void stop_processing();
    void copy_output();
    void insert_at_caret();
    void replace_selection();
    // One tick of the clock (the timer calls it every second).
    void tick();

    void done(int result) override;

    // Whether the output box still takes in a long answer piece by piece.
    bool showing_output() const { return shown_chars_ < full_output_.size(); }

private:
    // Puts the text into the output box: at once when short, otherwise in pieces from the event loop.
    void show_output(const QString &text);
    // A streamed piece: it joins the text waiting for the next append.
    void on_partial(AiWorker *worker, const QString &text);
    // The answer ended with `final_text`: what was streamed stays and the rest follows, or the box
    // is refilled when the two differ.
    void end_output(const QString &final_text);
    void show_next_pieces();
    void pace_output();
    void drain_output();
    void append_waiting_output();
    // What the output box holds or is about to hold.
    QString output_text() const;
    void on_answer(AiWorker *worker, const QString &text);
    void on_incomplete(AiWorker *worker, const QString &partial_text, const QString &note);
    void on_error(AiWorker *worker, const QString &message);
    void on_cancelled(AiWorker *worker);
    void show_idle(const QString &status);
    void forget_worker();
    void start_new_chat(bool checked);

    QString provider_;
    AiDialogHooks hooks_;
    QPointer<AiWorker> ai_thread_;
    int elapsed_seconds_ = 0;
    bool use_history_ = false;
    QString current_prompt_;
    std::function<QString(AiWorker *)> answer_note_;

    QLabel *status_label_ = nullptr;
    QPlainTextEdit *prompt_edit_ = nullptr;
    QPlainTextEdit *output_edit_ = nullptr;
    QLabel *answer_note_label_ = nullptr;
    QPushButton *send_button_ = nullptr;
    QProgressBar *progress_bar_ = nullptr;
    QLabel *clock_label_ = nullptr;
    QPushButton *copy_button_ = nullptr;
    QPushButton *insert_button_ = nullptr;
    QPushButton *replace_button_ = nullptr;
    QLabel *first_token_label_ = nullptr;
    QCheckBox *include_prompt_check_ = nullptr;
    QCheckBox *new_chat_check_ = nullptr;
    QPushButton *stop_button_ = nullptr;
    QTimer *elapsed_timer_ = nullptr;
    QTimer *output_feed_ = nullptr;
    // The text being shown piece by piece (a long answer, or a streamed one as it grows) and how
    // much of it is in the box.
    QString full_output_;
    qsizetype shown_chars_ = 0;
    bool streaming_ = false;      // pieces of the running request are arriving
    QElapsedTimer since_send_;
    std::unique_ptr<AnswerTarget> target_;  // where the shown answer may go
    QString answer_;              // the last whole answer, what the apply buttons put in
};
