#pragma once
#include "ai/ai_constants.h"
#include "ai/ai_types.h"
#include "ai/ai_messages.h"
#include "ai/chat_completions_client.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

// A thread the AI area starts and never waits for. Lifetime: never give one a parent that can die
// before its thread ends (a QThread destroyed while running aborts the program). Call
// release_when_done() once started: the object deletes itself after its thread has ended,
// whoever still tracks it.
class AbandonableThread : public QThread
{
    Q_OBJECT
public:
    ~AbandonableThread() override;
    void release_when_done();

    // Threads of this kind alive in this process (tests watch it reach zero).
    static int live_count();
    // At program exit: every running thread abandons its request, and the exit waits at most
    // `wait` for them to end; a reply is never waited for.
    static void abort_all_for_exit(std::chrono::milliseconds wait = ai::exit_abort_wait);

protected:
    explicit AbandonableThread(QObject *parent);
    // Sets the abort flag; subclasses add their own bookkeeping.
    virtual void abandon();

    // Passed to the HTTP calls so a request ends at once: set at program exit and by a cancel.
    std::atomic_bool _abort{false};
};

// One AI request on its own thread. The thread body reports exactly one of finished(text),
// incomplete(text, note), error(text) or cancelled(), as the last thing it does; the worker reads
// only the copies it was given and never touches a widget or the window's records.
class AiWorker : public AbandonableThread
{
    Q_OBJECT
public:
    // Returns at once. A request already sent is aborted on the worker's own thread soon after
    // (the HTTP call looks at the flag every few milliseconds), so the connection closes and the
    // server stops working on it; the outcome becomes cancelled().
    void cancel();
    bool is_cancelled() const { return _is_cancelled.load(); }

    // Set before the start: ask the server to stream, and report the text as it arrives through
    // partial() ahead of the outcome. The outcome still carries the whole text.
    bool streaming = false;
    // The idle time-out of a streamed answer (tests shorten it).
    std::chrono::milliseconds stream_idle_timeout = ai::stream_idle_timeout;

signals:
    // The next piece of a streamed answer, emitted from the worker's thread (receivers on the UI
    // thread get it queued). Each emission is the text of one network read, not one per token.
    void partial(const QString &text);
    // Hides QThread::finished(): connect to &AiWorker::finished for the answer and to
    // &QThread::finished for the end of the thread.
    void finished(const QString &text);
    // An answer that did not end normally (cut at the length limit, stopped by a safety filter,
    // empty): whatever text came, possibly none, and the sentence that tells the writer why. It is
    // no answer to keep in a conversation.
    void incomplete(const QString &partial_text, const QString &note);
    void error(const QString &message);
    void cancelled();

protected:
    explicit AiWorker(QObject *parent);
    void abandon() override;
    // A failed request: cancelled() when it was cancelled; incomplete() when part of a streamed
    // answer came first, so that text stays; error() otherwise.
    void report_failure(const QString &partial_text, const QString &message);
    // The limit a failed call ran into: the idle one when a stream stalled, else `overall`.
    std::chrono::milliseconds limit_reached(const QString &error, std::chrono::milliseconds overall) const;

    std::atomic_bool _is_cancelled{false};
};

class AIProcessingThread : public AiWorker
{
    Q_OBJECT
public:
    AIProcessingThread(ChatCompletionsClient client, QString model_id, QString prompt_text,
                       MessageList messages = {}, QObject *parent = nullptr);

    const ChatCompletionsClient client;
    const QString model_id;
    const QString prompt_text;
    const MessageList messages;
    // The transfer time-out of the request (tests shorten it).
    std::chrono::milliseconds request_timeout = ai::chat_completion_timeout;
    std::optional<ChatCompletionsClient::Completion> _response;

protected:
    void run() override;
};

class GeminiProcessingThread : public AiWorker
{
    Q_OBJECT
public:
    GeminiProcessingThread(QString api_key, QString model_name, QString prompt_text,
                           MessageList history_messages = {}, QObject *parent = nullptr);

    const QString api_key;
    const QString model_name;
    const QString prompt_text;
    const MessageList history_messages;
    // Where the request goes and how long it may take (tests point both elsewhere).
    QString api_root = ai::gemini_api_root;
    std::chrono::milliseconds request_timeout = ai::gemini_generate_timeout;

    // The one text sent: the prompt alone without history, else the conversation with
    // "ユーザー: " / "アシスタント: " prefixes and the prompt last.
    static QString compose_prompt(const QString &prompt_text, const MessageList &history_messages);
    // The answer text of a generateContent reply (see the definition for the reply's "overall text").
    static QString _extract_response_text(const nlohmann::ordered_json &response);
    // The reply's text alone, empty when it holds none.
    static QString answer_text(const nlohmann::ordered_json &response);
    // Why the reply's first candidate ended ("STOP", "MAX_TOKENS", "SAFETY" ...), empty when not said.
    static QString finish_reason(const nlohmann::ordered_json &response);

protected:
    void run() override;

private:
    void report_answer(const QString &text, const QString &reason, const ai_messages::Context &context);
};
