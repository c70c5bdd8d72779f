/*
 * Runs AI requests on threads that report their outcome by signal and can be told to stop from
 * outside. Each thread object enters a mutex-guarded registry when constructed and leaves it when
 * destroyed, which is how program exit reaches them. For an AiWorker, a cancel or an exit sets two
 * atomic flags: _abort ends the HTTP call, and _is_cancelled makes the outcome cancelled(). Both
 * run() bodies check for a cancel, send the request streamed or whole, then turn a failure, an
 * abnormal ending or a full answer into one signal.
 */
#include "ai/workers.h"

#include "core/mask_secrets.h"

#include "ai/ai_messages.h"
#include "ai/gemini_client.h"
#include "core/console.h"
#include "core/http_call.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>

namespace {

QMutex &registry_mutex()
{
    // A function-local static is built on first use and only once, even when several threads
    // arrive together.
    static QMutex mutex;
    return mutex;
}

QSet<AbandonableThread *> &registry()
{
    static QSet<AbandonableThread *> threads;
    return threads;
}

} // namespace

AbandonableThread::AbandonableThread(QObject *parent) : QThread(parent)
{
    QMutexLocker lock(&registry_mutex());
    registry().insert(this);
}

AbandonableThread::~AbandonableThread()
{
    QMutexLocker lock(&registry_mutex());
    registry().remove(this);
}

void AbandonableThread::abandon()
{
    _abort = true;
}

AiWorker::AiWorker(QObject *parent) : AbandonableThread(parent)
{
}

void AiWorker::abandon()
{
    // Set before _abort, so a call that ends because of the abort already finds it true and
    // report_failure() emits cancelled() rather than error().
    _is_cancelled = true;
    AbandonableThread::abandon();
}

void AiWorker::report_failure(const QString &partial_text, const QString &message)
{
    // A cancel outranks partial text: what had arrived is not reported again through incomplete().
    if (_is_cancelled)
        emit cancelled();
    else if (!partial_text.isEmpty())
        emit incomplete(partial_text, message);
    else
        emit error(message);
}

std::chrono::milliseconds AiWorker::limit_reached(const QString &error, std::chrono::milliseconds overall) const
{
    // A stall is recognised by comparing the whole message, so the error must be exactly what
    // describe_idle_timeout() builds for this same limit; other wording yields `overall`.
    return streaming && error == http::describe_idle_timeout(stream_idle_timeout) ? stream_idle_timeout : overall;
}

void AiWorker::cancel()
{
    // Same order as in abandon(): the outcome is decided before the HTTP call can notice the
    // abort.
    _is_cancelled = true;
    _abort = true;
}

void AbandonableThread::release_when_done()
{
    // The unique connection makes repeated calls harmless.
    connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    // A thread that has already ended will not emit finished() again, so the deletion is posted
    // here. If it ends between the connect and this check, deleteLater() runs twice, which Qt
    // permits.
    if (isFinished())
        deleteLater();
}

// Counts objects, not running threads: a worker not yet started, or ended but not yet deleted, is
// included.
int AbandonableThread::live_count()
{
    QMutexLocker lock(&registry_mutex());
    return int(registry().size());
}

void AbandonableThread::abort_all_for_exit(std::chrono::milliseconds wait)
{
    QList<AbandonableThread *> running;
    {
        // The lock covers only flagging and copying. The waits below can block, and constructors
        // and destructors need this mutex.
        QMutexLocker lock(&registry_mutex());
        for (AbandonableThread *w : registry()) {
            w->abandon();
            running.append(w);
        }
    }
    // One deadline is shared by all the waits, so the total stays bounded: with 500 ms, a first
    // thread that takes 300 ms leaves 200 ms for the next.
    const QDeadlineTimer deadline(wait);
    for (AbandonableThread *w : running)
        w->wait(deadline);
}

AIProcessingThread::AIProcessingThread(ChatCompletionsClient client_, QString model_id_, QString prompt_text_,
                                       MessageList messages_, QObject *parent)
    : AiWorker(parent), client(std::move(client_)), model_id(std::move(model_id_)),
      prompt_text(std::move(prompt_text_)), messages(std::move(messages_))
{
    // Reads the member, because the parameter prompt_text_ has been moved from by now.
    console::log(QStringLiteral("AIProcessingThread"),
                 QStringLiteral("Initialized with prompt_text length: %1").arg(prompt_text.size()));
}

void AIProcessingThread::run()
{
    // A cancel before the thread got going sends no request.
    if (_is_cancelled) {
        emit cancelled();
        return;
    }
    // messages is const, so the prompt is appended to a copy. That also guarantees at least one
    // entry for to_send.last() below.
    MessageList to_send = messages;
    to_send.append({QStringLiteral("user"), prompt_text});

    const QString tag = QStringLiteral("AIProcessingThread");
    console::log(tag, QStringLiteral("Prompt length: %1, start: %2")
                          .arg(prompt_text.size())
                          .arg(prompt_text.isEmpty() ? QStringLiteral("(empty)") : prompt_text.left(50)));
    console::log(tag, QStringLiteral("Messages: %1, last content length: %2")
                          .arg(to_send.size())
                          .arg(to_send.last().content.size()));

    _response = streaming
        ? client.stream_chat_completion(model_id, to_send, [this](const QString &text) { emit partial(text); },
                                        request_timeout, stream_idle_timeout, &_abort)
        : client.chat_completion(model_id, to_send, request_timeout, &_abort);
    // Built after the call because the time-out it names depends on how the call failed: the idle
    // limit for a stalled stream, request_timeout otherwise.
    const ai_messages::Context context{ai_messages::Provider::lm_studio, ai_messages::server_of(client.base_url()),
                                       model_id, limit_reached(_response->error, request_timeout)};
    if (!_response->ok()) {
        report_failure(_response->content, ai_messages::describe(_response->cause, context, _response->error).full());
        return;
    }
    // A cancel that came too late to stop the call still wins, and the complete reply is dropped.
    if (_is_cancelled) {
        emit cancelled();
        return;
    }
    // Judges the finish reason together with whether text came, so an empty reply need not pass as
    // an answer.
    const ai_messages::Cause ending =
        ai_messages::cause_of_finish(_response->finish_reason, !_response->content.isEmpty());
    if (ending != ai_messages::Cause::none) {
        emit incomplete(_response->content,
                        ai_messages::describe(ending, context, QStringLiteral("finish_reason: %1")
                                                                  .arg(_response->finish_reason)).full());
        return;
    }
    emit finished(_response->content);
}

GeminiProcessingThread::GeminiProcessingThread(QString api_key_, QString model_name_, QString prompt_text_,
                                               MessageList history_messages_, QObject *parent)
    : AiWorker(parent), api_key(std::move(api_key_)), model_name(std::move(model_name_)),
      prompt_text(std::move(prompt_text_)), history_messages(std::move(history_messages_))
{
}

QString GeminiProcessingThread::compose_prompt(const QString &prompt_text, const MessageList &history_messages)
{
    if (history_messages.isEmpty())
        return prompt_text;
    QString text;
    for (const ChatMessage &m : history_messages) {
        // Messages with other roles are left out. User "A", assistant "B" and prompt "C" give
        // "ユーザー: A", "アシスタント: B" and "ユーザー: C", separated by empty lines.
        if (m.role == QLatin1String("user"))
            text += QStringLiteral("ユーザー: ") + m.content + QStringLiteral("\n\n");
        else if (m.role == QLatin1String("assistant"))
            text += QStringLiteral("アシスタント: ") + m.content + QStringLiteral("\n\n");
    }
    return text + QStringLiteral("ユーザー: ") + prompt_text;
}

namespace {

using Json = nlohmann::ordered_json;

// The texts of a candidate's parts, in order, empty ones skipped.
QStringList part_texts(const Json &candidate)
{
    QStringList texts;
    // These checks must precede the [] lookups: on a const JSON object, [] with a missing key is
    // undefined behaviour, not an exception.
    if (!candidate.is_object() || !candidate.contains("content"))
        return texts;
    const Json &content = candidate["content"];
    if (!content.is_object() || !content.contains("parts") || !content["parts"].is_array())
        return texts;
    for (const Json &part : content["parts"]) {
        if (part.is_object() && part.contains("text") && part["text"].is_string()) {
            const QString text = QString::fromStdString(part["text"].get<std::string>());
            if (!text.isEmpty())
                texts.append(text);
        }
    }
    return texts;
}

} // namespace

// The REST reply has no single text field. Its overall text is taken as the joined part texts
// of the only candidate; a reply with several candidates has no overall text, so each
// candidate's parts are collected and joined with line breaks instead.
QString GeminiProcessingThread::_extract_response_text(const Json &response)
{
    const QString text = answer_text(response);
    // Falls back to the whole reply as compact JSON. The replace handler substitutes invalid
    // UTF-8, where the default one would throw.
    return text.isEmpty() ? QString::fromStdString(response.dump(-1, ' ', false, Json::error_handler_t::replace))
                          : text;
}

QString GeminiProcessingThread::finish_reason(const Json &response)
{
    // The empty() test protects front(), which is undefined on an empty array.
    if (!response.is_object() || !response.contains("candidates") || !response["candidates"].is_array()
        || response["candidates"].empty())
        return QString();
    const Json &first = response["candidates"].front();
    if (!first.is_object() || !first.contains("finishReason") || !first["finishReason"].is_string())
        return QString();
    return QString::fromStdString(first["finishReason"].get<std::string>());
}

QString GeminiProcessingThread::answer_text(const Json &response)
{
    try {
        // at() throws when the reply is no object or lacks the key; the catch below logs that and
        // the result is an empty string.
        const Json &candidates = response.at("candidates");
        // Parts of a single candidate join without a separator, "A" and "B" giving "AB"; the same
        // texts from two candidates give "A" and "B" on separate lines.
        if (candidates.is_array() && candidates.size() == 1) {
            const QString overall = part_texts(candidates.front()).join(QString());
            if (!overall.isEmpty())
                return overall;
        }
        QStringList collected;
        if (candidates.is_array()) {
            for (const Json &candidate : candidates)
                collected += part_texts(candidate);
        }
        if (!collected.isEmpty())
            return collected.join(QLatin1Char('\n'));
    } catch (const Json::exception &e) {
        console::log(QStringLiteral("Gemini"), QStringLiteral("Failed to parse response: %1").arg(e.what()));
    }
    return QString();
}

void GeminiProcessingThread::run()
{
    if (_is_cancelled) {
        emit cancelled();
        return;
    }
    const ai_messages::Context context{ai_messages::Provider::gemini, QString(), model_name.trimmed(), request_timeout};
    // Works on a copy of the context, so the time-out can be replaced by the idle limit for a
    // stalled stream while the original still serves report_answer().
    const auto fail = [this, context](ai_messages::Cause cause, const QString &why, const QString &partial_text) {
        ai_messages::Context reached = context;
        reached.timeout = limit_reached(why, context.timeout);
        report_failure(partial_text, ai_messages::describe(cause, reached, why).full());
    };
    QString problem;
    const std::optional<GeminiClient> client = GeminiClient::create(api_key, api_root, &problem);
    // Without a client nothing is sent; the cause is worked out from the key and the detail comes
    // from create().
    if (!client) {
        fail(gemini::setup_cause(api_key), problem, QString());
        return;
    }
    if (streaming) {
        const GeminiClient::Streamed reply = client->stream_generate_content(
            model_name, compose_prompt(prompt_text, history_messages),
            [this](const QString &text) { emit partial(text); }, request_timeout, stream_idle_timeout, &_abort);
        // Text received before the failure is passed along, so report_failure() can choose
        // incomplete() over error().
        if (!reply.ok())
            fail(reply.cause, reply.error, reply.text);
        else if (_is_cancelled)
            emit cancelled();
        else
            report_answer(reply.text, reply.finish_reason, context);
        return;
    }
    const GeminiClient::Generation reply =
        client->generate_content(model_name, compose_prompt(prompt_text, history_messages), request_timeout, &_abort);
    // A whole reply has no earlier pieces, so a failure here ends as error() or cancelled().
    if (!reply.ok()) {
        fail(reply.cause, reply.error, QString());
        return;
    }
    if (_is_cancelled) {
        emit cancelled();
        return;
    }
    // The answer is the server's text like any error: it never shows the key, even echoed.
    report_answer(mask_secrets(answer_text(reply.reply), {api_key.trimmed()}), finish_reason(reply.reply), context);
}

void GeminiProcessingThread::report_answer(const QString &text, const QString &reason,
                                           const ai_messages::Context &context)
{
    const ai_messages::Cause ending = ai_messages::cause_of_finish(reason, !text.isEmpty());
    if (ending != ai_messages::Cause::none) {
        // With no finish reason to quote, the detail names the missing text instead.
        const QString detail = reason.isEmpty() ? QStringLiteral("the reply holds no text")
                                                : QStringLiteral("finishReason: %1").arg(reason);
        emit incomplete(text, ai_messages::describe(ending, context, detail).full());
        return;
    }
    emit finished(text);
}
