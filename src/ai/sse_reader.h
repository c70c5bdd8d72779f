#pragma once
#include "core/http_call.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <nlohmann/json_fwd.hpp>

// Reads a streamed model answer: server-sent events ("data: {...}" lines, an empty line ending
// each event) whose JSON carries the next piece of the text. Bytes go in as the network hands
// them over, cut anywhere; each feed returns the text its complete events carried. Widget-free
// and thread-free: a worker feeds it from the HTTP call's chunk callback.
//
// A server that ignores the request to stream and answers with one plain JSON body is read too:
// a body that begins with "{" is collected and read as a whole at finish().
namespace sse {

// The JSON shape of the events.
enum class Format {
    chat_completions,  // {"choices":[{"delta":{"content":"..."}, "finish_reason":...}]} ... [DONE]
    gemini,            // {"candidates":[{"content":{"parts":[{"text":"..."}]}, "finishReason":...}]}
};

class Reader
{
public:
    explicit Reader(Format format) : format_(format) {}

    // The text the events completed by these bytes carried (empty when none did).
    QString feed(const QByteArray &bytes);
    // The end of the body: a last event without its closing empty line still counts, and a
    // plain JSON answer is read now. Returns the text that came of it.
    QString finish();

    // All text so far.
    const QString &text() const { return text_; }
    // The last finish reason the events gave ("stop", "length", "STOP", "MAX_TOKENS" ...).
    const QString &finish_reason() const { return finish_reason_; }
    // Set when the server sent an error event or something unreadable; nothing is read after it.
    const QString &error() const { return error_; }
    // Whether that error is the server's own report (an error object or event), not a reading failure.
    bool server_error() const { return server_error_; }
    // The prompt was refused before any answer (Gemini's promptFeedback.blockReason).
    const QString &block_reason() const { return block_reason_; }
    // "[DONE]" came.
    bool done() const { return done_; }
    // usage.prompt_tokens, from the usage report that ends a chat stream (or a plain answer).
    std::optional<qint64> prompt_tokens() const { return prompt_tokens_; }
    // Whether the body was one plain JSON answer rather than events.
    bool plain() const { return mode_ == Mode::plain; }

private:
    enum class Mode { undecided, events, plain };
    QString take_lines(bool at_end);
    QString line(const QByteArray &line);
    QString dispatch();
    QString read_json(const QByteArray &data);
    QString read_object(const nlohmann::ordered_json &object);

    Format format_;
    Mode mode_ = Mode::undecided;
    QByteArray buffer_;
    qsizetype scanned_ = 0;        // how much of buffer_ is known to hold no line end (or, while
                                   // undecided, nothing but white space)
    bool skip_line_feed_ = false;  // a CR ended the last piece; a LF that follows belongs to it
    QByteArray data_;              // the data lines of the event being read
    bool has_data_ = false;
    bool saw_data_ = false;        // any data line at all
    QByteArray event_type_;
    QString text_;
    QString finish_reason_;
    QString error_;
    QString block_reason_;
    bool done_ = false;
    bool server_error_ = false;
    std::optional<qint64> prompt_tokens_;
};

// One streamed request: the text of its events goes to `on_text` as it arrives, on the calling
// thread, with `secrets` masked even when split across pieces. `text` holds all of it, also the
// part that came before a failure.
struct Streamed
{
    http::Result result;
    QString text;
    QString finish_reason;
    QString error;          // the reader's (result.error says why the call itself failed)
    bool server_error = false;
    QString block_reason;
    std::optional<qint64> prompt_tokens;
};
Streamed call(http::Request request, Format format, const QStringList &secrets,
              const std::function<void(const QString &)> &on_text);

} // namespace sse
