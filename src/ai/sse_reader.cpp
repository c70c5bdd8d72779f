/*
 * Turns a chat-completions or Gemini reply, arriving in pieces of any size, into answer text. The
 * first byte that is not white space decides the path: events run through take_lines, line and
 * dispatch as they arrive, while a plain JSON body waits for finish(); both end in read_json.
 * Unfinished lines and events are kept between pieces, and an error or [DONE] stops the reading.
 * call() runs one reader over one HTTP request and masks secrets before the text is passed on.
 */
#include "ai/sse_reader.h"

#include "ai/chat_completions_client.h"
#include "core/json_text.h"
#include "core/mask_secrets.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace sse {

namespace {

// A content given as a text or as a list of typed parts.
QString content_text(const Json &value)
{
    if (value.is_string())
        return from_std(value.get_ref<const std::string &>());
    // A content that is neither text nor list, such as null, gives an empty text.
    QString joined;
    if (value.is_array())
        for (const Json &part : value)
            joined += text_field(part, "text");
    return joined;
}

// {"error": {"message": ...}} or {"error": "..."}; empty when the object carries no error.
QString error_message(const Json &object)
{
    if (!object.is_object() || !object.contains("error"))
        return {};
    const Json &error = object["error"];
    if (error.is_string())
        return from_std(error.get_ref<const std::string &>());
    QString message = text_field(error, "message");
    const QString status = text_field(error, "status");
    if (!status.isEmpty())
        message = message.isEmpty() ? status : status + QStringLiteral(": ") + message;
    // An error object without message or status still needs some text, because read_object takes
    // an empty result for no error.
    return message.isEmpty() ? QStringLiteral("The server reported an error") : message;
}

} // namespace

QString Reader::feed(const QByteArray &bytes)
{
    if (!error_.isEmpty() || done_)
        return {};
    buffer_ += bytes;
    if (mode_ == Mode::undecided) {
        // Only the new bytes are searched: what came before was all white space.
        const qsizetype first = [&] {
            for (qsizetype i = scanned_; i < buffer_.size(); ++i)
                if (!QChar::isSpace(uchar(buffer_.at(i))))
                    return i;
            return qsizetype(-1);
        }();
        if (first < 0) {
            scanned_ = buffer_.size();
            return {};
        }
        // take_lines uses scanned_ for its own search. Left as it was, it would jump over leading
        // line breaks and glue them to the first field name.
        scanned_ = 0;
        // Event lines start with a field name or a colon, so an opening brace or bracket means a
        // plain body.
        mode_ = buffer_.at(first) == '{' || buffer_.at(first) == '[' ? Mode::plain : Mode::events;
    }
    return mode_ == Mode::events ? take_lines(false) : QString();
}

QString Reader::finish()
{
    if (!error_.isEmpty() || done_)
        return {};
    if (mode_ == Mode::plain) {
        const QByteArray body = std::exchange(buffer_, QByteArray());
        return read_json(body);
    }
    // A reply of white space alone ends here, with neither text nor error.
    if (mode_ != Mode::events)
        return {};
    QString out = take_lines(true);
    // The last event may lack its closing blank line; without this call its text would be lost.
    if (error_.isEmpty() && !done_)
        out += dispatch();
    // Something that is neither events nor JSON (an HTML page from a proxy, say) is no answer.
    if (!saw_data_ && error_.isEmpty())
        error_ = QStringLiteral("The server's reply is not JSON");
    return out;
}

QString Reader::take_lines(bool at_end)
{
    QString out;
    qsizetype pos = 0;
    // A carriage return ended the last piece, so a line feed here belongs to the same line break.
    // Read as an empty line, it would dispatch the event before its remaining data lines arrive.
    if (skip_line_feed_ && !buffer_.isEmpty()) {
        if (buffer_.at(0) == '\n')
            pos = 1;
        skip_line_feed_ = false;
    }
    while (pos < buffer_.size() && error_.isEmpty() && !done_) {
        // A line that has not ended yet is searched from where the last search stopped: a server
        // that sends one endless line would otherwise have it searched again at every piece.
        qsizetype end = std::max(pos, scanned_);
        while (end < buffer_.size() && buffer_.at(end) != '\r' && buffer_.at(end) != '\n')
            ++end;
        scanned_ = 0;
        if (end == buffer_.size()) {
            if (!at_end) {
                // With "data: a\ndat" pos is 8 and end is 11, so 3 is stored; the buffer is cut to
                // "dat" and the next search starts behind it.
                scanned_ = end - pos;  // where the search goes on once the buffer is cut at pos
                break;
            }
            out += line(buffer_.mid(pos));
            pos = end;
            break;
        }
        const QByteArray text = buffer_.mid(pos, end - pos);
        qsizetype next = end + 1;
        if (buffer_.at(end) == '\r') {
            if (next < buffer_.size()) {
                if (buffer_.at(next) == '\n')
                    ++next;
            } else {
                skip_line_feed_ = true;
            }
        }
        pos = next;
        out += line(text);
    }
    buffer_.remove(0, pos);
    return out;
}

QString Reader::line(const QByteArray &text)
{
    if (text.isEmpty())
        return dispatch();
    if (text.startsWith(':'))  // a comment: servers send them to keep the connection alive
        return {};
    // A line without a colon is a field name with an empty value. Fields other than data and event
    // are ignored.
    const qsizetype colon = text.indexOf(':');
    const QByteArray field = colon < 0 ? text : text.left(colon);
    QByteArray value = colon < 0 ? QByteArray() : text.mid(colon + 1);
    if (value.startsWith(' '))
        value.remove(0, 1);
    if (field == "data") {
        saw_data_ = true;
        // Several data lines form one text joined by line breaks. The flag is needed because an
        // empty data line counts too, which data_ alone could not show.
        if (has_data_)
            data_ += '\n';
        data_ += value;
        has_data_ = true;
    } else if (field == "event") {
        event_type_ = value;
    }
    return {};
}

QString Reader::dispatch()
{
    // The type is cleared even when the event has no data, or it would carry over to the next
    // event.
    const QByteArray type = std::exchange(event_type_, QByteArray());
    if (!has_data_)
        return {};
    const QByteArray data = std::exchange(data_, QByteArray());
    has_data_ = false;
    if (data.trimmed() == "[DONE]") {
        done_ = true;
        return {};
    }
    if (type == "error") {
        const std::optional<Json> parsed = parse_json(data);
        // Data that is not JSON is used as the message itself.
        error_ = parsed ? error_message(*parsed) : QString::fromUtf8(data).trimmed();
        if (error_.isEmpty())
            error_ = QStringLiteral("The server reported an error");
        // This tells an error the server reported from one the reader found, such as malformed
        // JSON, which sets error_ alone.
        server_error_ = true;
        return {};
    }
    return read_json(data);
}

QString Reader::read_json(const QByteArray &data)
{
    QString why;
    const std::optional<Json> parsed = parse_json(data, &why);
    // Gemini answers a streaming request that did not ask for events with one array of replies.
    if (parsed && parsed->is_array() && plain()) {
        QString out;
        // The first failing element ends the reading, but text from the elements before it is
        // still returned.
        for (const Json &element : *parsed)
            if (error_.isEmpty())
                out += read_object(element);
        return out;
    }
    if (!parsed || !parsed->is_object()) {
        error_ = plain() ? (parsed ? QStringLiteral("The server's reply is not a JSON object") : why)
                         : QStringLiteral("The server sent an event that is not JSON");
        return {};
    }
    return read_object(*parsed);
}

QString Reader::read_object(const Json &object)
{
    if (!object.is_object())
        return {};
    // Errors are looked for first, since such an object usually has no choices or candidates and
    // would otherwise pass as an empty piece.
    const QString failure = error_message(object);
    if (!failure.isEmpty()) {
        error_ = failure;
        server_error_ = true;
        return {};
    }
    QString piece;
    if (format_ == Format::chat_completions) {
        // The token count is read before the choices are checked, because a streamed usage report
        // comes without choices and returns early below.
        if (const std::optional<qint64> tokens = chat_completions::prompt_tokens_of(object))
            prompt_tokens_ = tokens;
        const auto choices = object.find("choices");
        if (choices == object.end() || !choices->is_array() || choices->empty()) {
            // A streamed usage report has no choices; a whole answer without them is no answer.
            if (plain())
                error_ = QStringLiteral("The server's reply holds no choices");
            return {};
        }
        const Json &first = choices->front();
        if (!first.is_object())
            return {};
        // Streamed pieces carry a delta and whole answers a message, so one loop serves both.
        for (const char *holder : {"delta", "message"})
            if (first.contains(holder) && first[holder].is_object() && first[holder].contains("content"))
                piece += content_text(first[holder]["content"]);
        const QString reason = text_field(first, "finish_reason");
        // Pieces without a reason leave the stored one alone, so the last one given stays.
        if (!reason.isEmpty())
            finish_reason_ = reason;
    } else {
        const auto candidates = object.find("candidates");
        if (candidates == object.end() || !candidates->is_array() || candidates->empty()) {
            // A blocked prompt brings no candidates. The reason is stored without setting an
            // error, so callers must look at block_reason as well.
            if (object.contains("promptFeedback"))
                block_reason_ = text_field(object["promptFeedback"], "blockReason");
            return {};
        }
        const Json &first = candidates->front();
        if (first.is_object() && first.contains("content") && first["content"].is_object())
            piece = content_text(first["content"].value("parts", Json()));
        const QString reason = text_field(first, "finishReason");
        if (!reason.isEmpty())
            finish_reason_ = reason;
    }
    text_ += piece;
    return piece;
}

Streamed call(http::Request request, Format format, const QStringList &secrets,
              const std::function<void(const QString &)> &on_text)
{
    Reader reader(format);
    SecretMaskingStream shown(secrets);
    Streamed out;
    // The returned text and the callback get the same masked pieces; empty ones are not reported.
    const auto pass_on = [&](const QString &text) {
        if (text.isEmpty())
            return;
        out.text += text;
        if (on_text)
            on_text(text);
    };
    request.on_chunk = [&](const QByteArray &piece) { pass_on(shown.take(reader.feed(piece))); };
    out.result = http::call(request);
    // The rest is parsed only after a successful request; a body cut off halfway would add a parse
    // error to the request's own failure.
    if (out.result.ok())
        pass_on(shown.take(reader.finish()));
    // The masking stream is finished even after a failure, so that text it may still hold reaches
    // the caller.
    pass_on(shown.finish());
    out.finish_reason = reader.finish_reason();
    out.error = reader.error();
    out.server_error = reader.server_error();
    out.block_reason = reader.block_reason();
    out.prompt_tokens = reader.prompt_tokens();
    return out;
}

} // namespace sse
