#include "ai/ai_dialog.h"

#include "ai/ai_constants.h"
#include "ai/output_pieces.h"
#include "ai/workers.h"
#include "app/user_prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

QString elapsed_clock_text(int elapsed_seconds)
{
    return QStringLiteral("経過時間: %1:%2")
        .arg(elapsed_seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(elapsed_seconds % 60, 2, 10, QLatin1Char('0'));
}

QString stopped_output_text(const QString &received_text)
{
    const QString mark = QStringLiteral("（中断されました）");
    return received_text.isEmpty() ? mark : received_text + QStringLiteral("\n\n") + mark;
}

QString first_token_text(qint64 elapsed_ms)
{
    return QStringLiteral("応答開始まで: %1秒").arg(double(elapsed_ms) / 1000.0, 0, 'f', 1);
}

namespace {

QPlainTextEdit *text_box(const QString &name, const QString &placeholder, bool read_only)
{
    auto *box = new QPlainTextEdit;
    box->setObjectName(name);
    box->setPlaceholderText(placeholder);
    box->setReadOnly(read_only);
    return box;
}

QGroupBox *group(const QString &title, QWidget *content)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

} // namespace

AIProcessingDialog::AIProcessingDialog(QWidget *parent, const QString &prompt_text, const QString &source_name,
                                       const QString &provider, AiDialogHooks hooks)
    : QDialog(parent), provider_(provider), hooks_(std::move(hooks))
{
    setWindowTitle(QStringLiteral("AI処理 - %1").arg(source_name));
    setMinimumSize(800, 600);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    status_label_ = new QLabel(QStringLiteral("準備中..."));
    status_label_->setObjectName(QStringLiteral("status_label"));
    layout->addWidget(status_label_);

    auto *splitter = new QSplitter(Qt::Vertical);
    prompt_edit_ = text_box(QStringLiteral("prompt_edit"), QStringLiteral("ここにプロンプトを入力してください..."), false);
    prompt_edit_->setPlainText(prompt_text);
    output_edit_ = text_box(QStringLiteral("output_edit"), QStringLiteral("結果がここに表示されます..."), true);
    // Pieces appended to a read-only box need no undo copy.
    output_edit_->setUndoRedoEnabled(false);
    splitter->addWidget(group(QStringLiteral("プロンプト"), prompt_edit_));
    splitter->addWidget(group(QStringLiteral("出力"), output_edit_));
    splitter->setSizes({300, 300});
    layout->addWidget(splitter);
    answer_note_label_ = new QLabel;
    answer_note_label_->setObjectName(QStringLiteral("answer_note_label"));
    answer_note_label_->setWordWrap(true);
    answer_note_label_->hide();
    layout->addWidget(answer_note_label_);

    auto *row = new QHBoxLayout;
    send_button_ = new QPushButton(QStringLiteral("Send"));
    send_button_->setObjectName(QStringLiteral("send_button"));
    progress_bar_ = new QProgressBar;
    progress_bar_->setObjectName(QStringLiteral("progress_bar"));
    progress_bar_->setRange(0, 0);
    // A busy bar says nothing more for being wide; the row needs the room for its texts.
    progress_bar_->setMaximumWidth(80);
    progress_bar_->hide();
    clock_label_ = new QLabel;
    clock_label_->setObjectName(QStringLiteral("clock_label"));
    clock_label_->hide();
    first_token_label_ = new QLabel;
    first_token_label_->setObjectName(QStringLiteral("first_token_label"));
    first_token_label_->hide();
    copy_button_ = new QPushButton(QStringLiteral("コピー"));
    copy_button_->setObjectName(QStringLiteral("copy_button"));
    insert_button_ = new QPushButton(QStringLiteral("カーソル位置に挿入"));
    insert_button_->setObjectName(QStringLiteral("insert_button"));
    insert_button_->setEnabled(false);
    replace_button_ = new QPushButton(QStringLiteral("選択範囲を置換"));
    replace_button_->setObjectName(QStringLiteral("replace_button"));
    replace_button_->setEnabled(false);
    include_prompt_check_ = new QCheckBox(QStringLiteral("プロンプトを含む"));
    include_prompt_check_->setObjectName(QStringLiteral("include_prompt_check"));
    new_chat_check_ = new QCheckBox(QStringLiteral("新しいチャット"));
    new_chat_check_->setObjectName(QStringLiteral("new_chat_check"));
    new_chat_check_->setToolTip(QStringLiteral("履歴をクリアして新しいチャットを開始します。"));
    stop_button_ = new QPushButton(QStringLiteral("Stop"));
    stop_button_->setObjectName(QStringLiteral("stop_button"));
    stop_button_->setEnabled(false);
    row->addWidget(send_button_);
    row->addStretch();
    row->addWidget(progress_bar_);
    row->addWidget(clock_label_);
    row->addWidget(first_token_label_);
    row->addWidget(copy_button_);
    row->addWidget(insert_button_);
    row->addWidget(replace_button_);
    row->addWidget(include_prompt_check_);
    row->addWidget(new_chat_check_);
    row->addWidget(stop_button_);
    layout->addLayout(row);

    elapsed_timer_ = new QTimer(this);
    elapsed_timer_->setInterval(1000);
    connect(elapsed_timer_, &QTimer::timeout, this, &AIProcessingDialog::tick);
    output_feed_ = new QTimer(this);
    connect(output_feed_, &QTimer::timeout, this, &AIProcessingDialog::show_next_pieces);

    // Wide enough for the whole button row with the clock and the time to the first piece shown.
    resize(1120, 640);

    connect(send_button_, &QPushButton::clicked, this, &AIProcessingDialog::process_ai);
    for (const char *keys : {"Ctrl+Return", "Ctrl+Shift+Return"}) {
        auto *shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        connect(shortcut, &QShortcut::activated, this, &AIProcessingDialog::process_ai);
    }
    connect(stop_button_, &QPushButton::clicked, this, &AIProcessingDialog::stop_processing);
    connect(copy_button_, &QPushButton::clicked, this, &AIProcessingDialog::copy_output);
    connect(insert_button_, &QPushButton::clicked, this, &AIProcessingDialog::insert_at_caret);
    connect(replace_button_, &QPushButton::clicked, this, &AIProcessingDialog::replace_selection);
    connect(new_chat_check_, &QCheckBox::toggled, this, &AIProcessingDialog::start_new_chat);
}

AIProcessingDialog::~AIProcessingDialog()
{
    // The dialog never owns its worker: a running one is let go, and deletes itself when done.
    forget_worker();
}

void AIProcessingDialog::process_ai()
{
    // One worker at a time: Send while a request runs is ignored.
    if (ai_thread_)
        return;
    const QString prompt = prompt_edit_->toPlainText().trimmed();
    if (prompt.isEmpty()) {
        hooks_.prompts->warning(this, QStringLiteral("エラー"), QStringLiteral("プロンプトが入力されていません。"));
        return;
    }
    const std::optional<AiRequest> request = hooks_.make_request ? hooks_.make_request(prompt) : std::nullopt;
    if (!request || !request->worker)
        return;
    AiWorker *worker = request->worker;
    use_history_ = request->use_history;
    current_prompt_ = prompt;
    target_ = hooks_.capture_target ? hooks_.capture_target() : nullptr;
    answer_.clear();
    insert_button_->setEnabled(false);
    replace_button_->setEnabled(false);
    first_token_label_->hide();
    since_send_.start();
    answer_note_ = request->answer_note;
    answer_note_label_->hide();

    elapsed_seconds_ = 0;
    clock_label_->setText(elapsed_clock_text(0));
    clock_label_->show();
    progress_bar_->show();
    copy_button_->setEnabled(false);
    stop_button_->setEnabled(true);
    send_button_->setEnabled(false);
    status_label_->setText(request->status_text);
    show_output(QStringLiteral("処理中..."));
    elapsed_timer_->start();

    ai_thread_ = worker;
    connect(worker, &AiWorker::partial, this, [this, worker](const QString &text) { on_partial(worker, text); });
    connect(worker, &AiWorker::finished, this, [this, worker](const QString &text) { on_answer(worker, text); });
    connect(worker, &AiWorker::incomplete, this, [this, worker](const QString &text, const QString &note) {
        on_incomplete(worker, text, note);
    });
    connect(worker, &AiWorker::error, this, [this, worker](const QString &message) { on_error(worker, message); });
    connect(worker, &AiWorker::cancelled, this, [this, worker] { on_cancelled(worker); });
    worker->release_when_done();
    worker->start();
}

void AIProcessingDialog::tick()
{
    ++elapsed_seconds_;
    clock_label_->setText(elapsed_clock_text(elapsed_seconds_));
}

void AIProcessingDialog::show_idle(const QString &status)
{
    elapsed_timer_->stop();
    status_label_->setText(status);
    progress_bar_->hide();
    clock_label_->hide();
    copy_button_->setEnabled(true);
    stop_button_->setEnabled(false);
    send_button_->setEnabled(true);
}

void AIProcessingDialog::forget_worker()
{
    if (ai_thread_)
        disconnect(ai_thread_, nullptr, this, nullptr);
    ai_thread_ = nullptr;
}

// A signal that was already queued when its worker was let go must not reach a newer request.
void AIProcessingDialog::on_answer(AiWorker *worker, const QString &text)
{
    if (worker != ai_thread_)
        return;
    end_output(text);
    show_idle(QStringLiteral("処理完了"));
    answer_ = text;
    insert_button_->setEnabled(target_ && target_->usable());
    replace_button_->setEnabled(target_ && target_->usable() && target_->had_selection());
    const QString note = answer_note_ ? answer_note_(worker) : QString();
    answer_note_label_->setText(note);
    answer_note_label_->setVisible(!note.isEmpty());
    if (use_history_ && hooks_.record_pair)
        hooks_.record_pair(current_prompt_, text);
    forget_worker();
}

// Whatever text came stays readable, the reason under it; a cut or blocked answer is never
// recorded, so the next request does not build on it.
void AIProcessingDialog::on_incomplete(AiWorker *worker, const QString &partial_text, const QString &note)
{
    if (worker != ai_thread_)
        return;
    end_output(partial_text.isEmpty() ? note : partial_text + QStringLiteral("\n\n") + note);
    show_idle(note.section(QLatin1Char('\n'), 0, 0));
    forget_worker();
}

void AIProcessingDialog::on_error(AiWorker *worker, const QString &message)
{
    if (worker != ai_thread_)
        return;
    show_output(message);
    show_idle(QStringLiteral("エラー"));
    forget_worker();
    hooks_.prompts->warning(this, QStringLiteral("エラー"), message);
}

// What of the answer has arrived stays, marked as cut off; "処理中..." would contradict the status.
void AIProcessingDialog::on_cancelled(AiWorker *worker)
{
    if (worker != ai_thread_)
        return;
    end_output(stopped_output_text(streaming_ ? full_output_ : QString()));
    show_idle(QStringLiteral("処理がキャンセルされました"));
    forget_worker();
}

void AIProcessingDialog::stop_processing()
{
    if (!ai_thread_) {
        stop_button_->setEnabled(false);
        return;
    }
    stop_button_->setEnabled(false);
    status_label_->setText(QStringLiteral("キャンセル中..."));
    AiWorker *worker = ai_thread_;
    // The worker aborts its request on its own thread, which closes the connection.
    worker->cancel();
    if (worker->wait(QDeadlineTimer(ai::stop_wait))) {
        // Its last signal is queued for this dialog; taking it now leaves no moment in which the
        // status says stopping while the box still says working.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        return;
    }
    // Not ended in time: let it go; it ends and deletes itself later, unheard.
    end_output(stopped_output_text(streaming_ ? full_output_ : QString()));
    show_idle(QStringLiteral("処理がキャンセルされました"));
    forget_worker();
}

void AIProcessingDialog::show_output(const QString &text)
{
    output_feed_->stop();
    streaming_ = false;
    full_output_.clear();
    shown_chars_ = 0;
    if (text.size() <= ai::output_piece_chars) {
        output_edit_->setPlainText(text);
        return;
    }
    full_output_ = text;
    output_edit_->clear();
    drain_output();
}

void AIProcessingDialog::on_partial(AiWorker *worker, const QString &text)
{
    if (worker != ai_thread_ || text.isEmpty())
        return;
    if (!streaming_) {
        // The first piece replaces "処理中..." at once.
        show_output(QString());
        streaming_ = true;
        first_token_label_->setText(first_token_text(since_send_.elapsed()));
        first_token_label_->show();
    }
    full_output_ += text;
    if (!output_feed_->isActive())
        pace_output();
}

// One append of what has come, and the next no sooner than stream_append_interval later, however
// fast the tokens come.
void AIProcessingDialog::pace_output()
{
    append_waiting_output();
    output_feed_->setSingleShot(true);
    output_feed_->start(ai::stream_append_interval);
}

// The whole rest goes in now, a long one in steps from the event loop.
void AIProcessingDialog::drain_output()
{
    append_waiting_output();
    if (showing_output()) {
        output_feed_->setSingleShot(false);
        output_feed_->start(0);
        return;
    }
    output_feed_->stop();
    full_output_.clear();
    shown_chars_ = 0;
}

void AIProcessingDialog::show_next_pieces()
{
    if (!streaming_)
        drain_output();
    else if (showing_output())
        pace_output();
}

// When the request ends, the box says so at once, as the status does.
void AIProcessingDialog::end_output(const QString &final_text)
{
    if (!streaming_ || !final_text.startsWith(full_output_)) {
        show_output(final_text);
        return;
    }
    streaming_ = false;
    full_output_ = final_text;
    drain_output();
}

void AIProcessingDialog::append_waiting_output()
{
    QTextCursor end(output_edit_->document());
    end.movePosition(QTextCursor::End);
    shown_chars_ = output_pieces::insert_step(full_output_, shown_chars_, [&end](const QString &piece) {
        end.insertText(piece);
        return true;
    });
}

QString AIProcessingDialog::output_text() const
{
    return full_output_.isEmpty() ? output_edit_->toPlainText() : full_output_;
}

void AIProcessingDialog::insert_at_caret()
{
    if (!target_ || answer_.isEmpty() || !target_->insert_at_caret(answer_))
        return;
    status_label_->setText(QStringLiteral("カーソル位置に挿入しました"));
}

void AIProcessingDialog::replace_selection()
{
    if (!target_ || answer_.isEmpty() || !target_->replace_selection(answer_))
        return;
    replace_button_->setEnabled(false);
    status_label_->setText(QStringLiteral("選択範囲を置換しました"));
}

void AIProcessingDialog::copy_output()
{
    const QString output = output_text();
    if (output.isEmpty()) {
        hooks_.prompts->warning(this, QStringLiteral("エラー"), QStringLiteral("コピーする内容がありません。"));
        return;
    }
    const QString prompt = prompt_edit_->toPlainText();
    const QString text = include_prompt_check_->isChecked() && !prompt.isEmpty()
        ? QStringLiteral("プロンプト:\n%1\n\n出力:\n%2").arg(prompt, output)
        : output;
    QGuiApplication::clipboard()->setText(text);
    if (hooks_.beep)
        hooks_.beep();
}

void AIProcessingDialog::start_new_chat(bool checked)
{
    if (!checked)
        return;
    if (hooks_.clear_history)
        hooks_.clear_history();
    status_label_->setText(QStringLiteral("履歴をリセットしました"));
    show_output(QString());
    answer_.clear();
    insert_button_->setEnabled(false);
    replace_button_->setEnabled(false);
    if (hooks_.beep)
        hooks_.beep();
    const QSignalBlocker block(new_chat_check_);
    new_chat_check_->setChecked(false);
}

void AIProcessingDialog::done(int result)
{
    stop_processing();
    QDialog::done(result);
}
