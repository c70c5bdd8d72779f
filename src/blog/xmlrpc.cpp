/*
 * Translates between QVariant values and XML-RPC documents, in both directions. The encode
 * functions wrap write_value, which recurses through maps and lists; the decode functions first
 * turn away empty bodies and HTML pages, then drive a Reader over the rest in strict document
 * order. Reader keeps the first error it meets and its loops stop once one is set, so the decoders
 * can chain steps and look at the error at the end. When a decoder fails, the partly filled result
 * is replaced by one that holds just the error.
 */
#include "blog/xmlrpc.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <optional>

namespace xmlrpc {

namespace {

// Writes fixed notation with 15 decimals, then strips the zeros at the end: 2.5 becomes
// "2.500000000000000" and then "2.5". Infinity and NaN have no XML-RPC form and go out as 0; a
// value as small as 1e-16 rounds to "0.0".
QString format_double(double d)
{
    // XML-RPC doubles carry no exponent.
    if (!std::isfinite(d))
        return QStringLiteral("0");
    QString text = QString::number(d, 'f', 15);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        // For 3 the loop above leaves "3.", so one zero is put back to give "3.0".
        if (text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('0');
    }
    return text;
}

// Writes one complete <value> element, choosing the inner tag by the variant's stored type and not
// by what it could convert to. A QString "5" therefore goes out as <string>, and a null QString as
// an empty <string> rather than <nil>.
void write_value(QXmlStreamWriter &w, const QVariant &v)
{
    w.writeStartElement(QStringLiteral("value"));
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        w.writeEmptyElement(QStringLiteral("nil"));
        break;
    case QMetaType::Bool:
        w.writeTextElement(QStringLiteral("boolean"), v.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
        w.writeTextElement(QStringLiteral("int"), QString::number(v.toInt()));
        break;
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: {
        const qlonglong n = v.toLongLong();
        // Wide integers use the plain <int> whenever they fit in 32 bits, since <i8> is an
        // extension: 2147483647 is written as <int>, 2147483648 as <i8>.
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            w.writeTextElement(QStringLiteral("int"), QString::number(n));
        else
            w.writeTextElement(QStringLiteral("i8"), QString::number(n));
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        w.writeTextElement(QStringLiteral("double"), format_double(v.toDouble()));
        break;
    case QMetaType::QByteArray:
        w.writeTextElement(QStringLiteral("base64"), QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    case QMetaType::QDateTime:
        // The format has no room for a zone, so the time is moved to UTC first: 10:00 at +09:00 is
        // written as 01:00:00. parse_date_time reads a time without a zone as UTC, which makes the
        // two agree. Milliseconds are dropped.
        w.writeTextElement(QStringLiteral("dateTime.iso8601"),
                           v.toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss")));
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        w.writeStartElement(QStringLiteral("struct"));
        // QVariantMap iterates in key order, so members are written sorted by name, whatever order
        // they were inserted in.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.writeStartElement(QStringLiteral("member"));
            w.writeTextElement(QStringLiteral("name"), it.key());
            write_value(w, it.value());
            w.writeEndElement();
        }
        w.writeEndElement();
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        w.writeStartElement(QStringLiteral("array"));
        w.writeStartElement(QStringLiteral("data"));
        for (const QVariant &item : v.toList())
            write_value(w, item);
        w.writeEndElement();
        w.writeEndElement();
        break;
    }
    default:
        // Types without a case of their own are sent as text; one that QVariant cannot convert to
        // a string becomes an empty <string>.
        w.writeTextElement(QStringLiteral("string"), v.toString());
        break;
    }
    w.writeEndElement();
}

// Walks a document element by element and gives up at the first thing that does not belong.
class Reader
{
public:
    explicit Reader(const QByteArray &body) : xml_(body) {}

    // Empty means that all has gone well so far. Once it is set, next_tag reads no further and
    // returns Invalid, which lets callers test failed() after several steps instead of after each
    // one.
    QString error;

    bool failed() const { return !error.isEmpty(); }

    // The next start or end tag; text between tags must be blank.
    QXmlStreamReader::TokenType next_tag()
    {
        // Blank text, comments, processing instructions and the XML declaration are stepped over;
        // the loop ends with a tag, the end of the document or an error.
        while (!failed()) {
            const auto token = xml_.readNext();
            switch (token) {
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
                return token;
            case QXmlStreamReader::Characters:
                if (!xml_.isWhitespace())
                    fail(QStringLiteral("unexpected text \"%1\"").arg(shorten(xml_.text().toString())));
                break;
            case QXmlStreamReader::Invalid:
                fail_from_parser();
                break;
            default:
                check_token(token);
                break;
            }
        }
        return QXmlStreamReader::Invalid;
    }

    bool expect_start(const QString &name)
    {
        // The tag is consumed even when it is the wrong one, so a mismatch cannot be retried with
        // another name; where several tags are possible, callers use next_tag and current_name.
        if (next_tag() != QXmlStreamReader::StartElement || xml_.name() != name)
            return unexpected(QStringLiteral("<%1>").arg(name));
        return true;
    }

    bool expect_end(const QString &name)
    {
        if (next_tag() != QXmlStreamReader::EndElement || xml_.name() != name)
            return unexpected(QStringLiteral("</%1>").arg(name));
        return true;
    }

    // The text up to the end of the current element; no child elements allowed.
    std::optional<QString> element_text()
    {
        // Kept now because xml_.name() changes with each token, and the message about a child
        // element needs the name of its parent.
        const QString name = xml_.name().toString();
        QString text;
        while (!failed()) {
            const auto token = xml_.readNext();
            switch (token) {
            case QXmlStreamReader::Characters:
                // The parser may deliver one text in several pieces, for instance around a
                // comment: "ab<!-- x -->cd" has to come out as "abcd".
                text += xml_.text();
                break;
            case QXmlStreamReader::EndElement:
                return text;
            case QXmlStreamReader::StartElement:
                fail(QStringLiteral("<%1> inside <%2>").arg(xml_.name().toString(), name));
                break;
            case QXmlStreamReader::Invalid:
                fail_from_parser();
                break;
            default:
                check_token(token);
                break;
            }
        }
        return std::nullopt;
    }

    // Positioned on <value>'s start tag; leaves the reader after </value>.
    std::optional<QVariant> value()
    {
        // Checked before going deeper: each level is a call here and a nested QVariant.
        if (depth_ >= max_value_depth)
            return fail_value(QStringLiteral("values nested deeper than %1 levels").arg(max_value_depth));
        // The counter goes down again after each value, also after a failed one, so it measures
        // nesting and not quantity: an array of 1000 integers reaches depth 2, one for the array
        // and one for the item being read.
        ++depth_;
        std::optional<QVariant> v = value_at_this_depth();
        --depth_;
        return v;
    }

    // After the root element's end: only blank text, comments and processing instructions.
    bool expect_end_of_document()
    {
        if (next_tag() != QXmlStreamReader::EndDocument)
            return unexpected(QStringLiteral("the end of the document"));
        return true;
    }

    QString current_name() const { return xml_.name().toString(); }
    bool at_start() const { return xml_.isStartElement(); }

    // Returns false in each case, so a caller can report the problem and leave in one statement.
    // The message names the token the reader stands on, so it must be called before anything else
    // is read.
    bool unexpected(const QString &wanted)
    {
        if (failed())
            return false;
        QString seen;
        if (xml_.isStartElement())
            seen = QStringLiteral("<%1>").arg(xml_.name().toString());
        else if (xml_.isEndElement())
            seen = QStringLiteral("</%1>").arg(xml_.name().toString());
        else
            seen = QStringLiteral("the end of the document");
        fail(QStringLiteral("%1 where %2 was expected").arg(seen, wanted));
        return false;
    }

    void fail(const QString &why)
    {
        // The first reason is kept because later failures are mostly its consequences, such as an
        // end tag not found after malformed XML.
        if (error.isEmpty())
            error = why;
    }

private:
    // Handles the two forms of a value: bare text, where <value>abc</value> is the string "abc"
    // and an empty element is "", and a typed child. Text is collected first because only the next
    // tag tells which form it is.
    std::optional<QVariant> value_at_this_depth()
    {
        QString text;
        while (!failed()) {
            const auto token = xml_.readNext();
            switch (token) {
            case QXmlStreamReader::Characters:
                text += xml_.text();
                break;
            case QXmlStreamReader::EndElement:
                return QVariant(text); // an untyped value is a string
            case QXmlStreamReader::StartElement: {
                // Blanks before a typed child are indentation and are dropped; other text there
                // would leave the value with two meanings.
                if (!text.trimmed().isEmpty())
                    return fail_value(QStringLiteral("text mixed with <%1>").arg(xml_.name().toString()));
                std::optional<QVariant> typed = typed_value();
                // typed_value stops just after the child's end tag, so requiring </value> next
                // also rejects a second child or text after the first.
                if (!typed || !expect_end(QStringLiteral("value")))
                    return std::nullopt;
                return typed;
            }
            case QXmlStreamReader::Invalid:
                fail_from_parser();
                break;
            default:
                check_token(token);
                break;
            }
        }
        return std::nullopt;
    }

    static QString shorten(QString text)
    {
        // Line breaks and runs of blanks collapse to one space and the length is held to 40
        // characters plus the ellipsis, so that quoted input keeps an error message short and on
        // one line.
        text = text.simplified();
        if (text.size() > 40)
            text = text.left(40) + QStringLiteral("…");
        return text;
    }

    void check_token(QXmlStreamReader::TokenType token)
    {
        // Without a DTD a document cannot define entities of its own. The predefined ones, such as
        // &amp;, arrive as ordinary text and do not get here.
        if (token == QXmlStreamReader::DTD)
            fail(QStringLiteral("it declares a document type (DTD), which is refused"));
        else if (token == QXmlStreamReader::EntityReference)
            fail(QStringLiteral("it refers to the entity &%1;, which is refused").arg(xml_.name().toString()));
        // StartDocument, Comment and ProcessingInstruction carry nothing for us.
    }

    void fail_from_parser()
    {
        // A reply that was cut off is told apart from one that is wrongly written, where the
        // position in the text helps.
        if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            fail(QStringLiteral("the document is incomplete"));
        else
            fail(QStringLiteral("malformed XML at line %1, column %2 (%3)")
                     .arg(xml_.lineNumber())
                     .arg(xml_.columnNumber())
                     .arg(xml_.errorString()));
    }

    std::optional<QVariant> fail_value(const QString &why)
    {
        fail(why);
        return std::nullopt;
    }

    std::optional<QVariant> typed_value()
    {
        const QString type = xml_.name().toString();
        // Structs, arrays and nil are handled before element_text, which fails on child elements
        // and would therefore reject the first two.
        if (type == QLatin1String("struct"))
            return struct_value();
        if (type == QLatin1String("array"))
            return array_value();
        if (type == QLatin1String("nil")) {
            if (!expect_end(QStringLiteral("nil")))
                return std::nullopt;
            // An optional holding an invalid QVariant means that a nil was read; nullopt means
            // failure. The two must not be mixed up by testing the variant alone.
            return QVariant();
        }
        const std::optional<QString> text = element_text();
        if (!text)
            return std::nullopt;
        const QString t = text->trimmed();
        bool ok = false;
        // Strings return the text as it came, since their blanks are content; the types below use
        // the trimmed copy, so <int> 5 </int> reads as 5.
        if (type == QLatin1String("string"))
            return QVariant(*text);
        if (type == QLatin1String("int") || type == QLatin1String("i4")) {
            // toInt fails outside the 32-bit range, so 2147483648 inside <int> is an error, while
            // the same digits inside <i8> are accepted.
            const int n = t.toInt(&ok);
            return ok ? std::optional<QVariant>(n) : fail_value(QStringLiteral("<%1> holds \"%2\"").arg(type, shorten(t)));
        }
        if (type == QLatin1String("i8")) {
            const qlonglong n = t.toLongLong(&ok);
            return ok ? std::optional<QVariant>(n) : fail_value(QStringLiteral("<i8> holds \"%1\"").arg(shorten(t)));
        }
        if (type == QLatin1String("boolean")) {
            if (t == QLatin1String("1") || t == QLatin1String("0"))
                return QVariant(t == QLatin1String("1"));
            return fail_value(QStringLiteral("<boolean> holds \"%1\"").arg(shorten(t)));
        }
        if (type == QLatin1String("double")) {
            const double d = t.toDouble(&ok);
            return ok ? std::optional<QVariant>(d) : fail_value(QStringLiteral("<double> holds \"%1\"").arg(shorten(t)));
        }
        if (type == QLatin1String("base64")) {
            QByteArray compact = t.toLatin1();
            // Encoders often break base64 into lines, and the strict decoding below would stop at
            // a line break. "QUJD", a newline and "REVG" are joined to "QUJDREVG", which decodes
            // to "ABCDEF".
            compact.removeIf([](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
            auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return fail_value(QStringLiteral("<base64> holds no valid base64"));
            return QVariant(*decoded);
        }
        if (type == QLatin1String("dateTime.iso8601")) {
            const QDateTime dt = parse_date_time(t);
            return dt.isValid() ? std::optional<QVariant>(dt)
                                : fail_value(QStringLiteral("<dateTime.iso8601> holds \"%1\"").arg(shorten(t)));
        }
        return fail_value(QStringLiteral("unknown value type <%1>").arg(type));
    }

    static QDateTime parse_date_time(QString text)
    {
        // 20261215T10:20:30, optionally with dashes in the date and a zone ("Z", "+09:00").
        static const QRegularExpression compact(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})T)"));
        // Brings the compact date into the dashed form Qt parses: 20261215T10:20:30 becomes
        // 2026-12-15T10:20:30. A date that already has dashes does not match and stays as it is.
        text.replace(compact, QStringLiteral("\\1-\\2-\\3T"));
        static const QRegularExpression shape(
            QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})?$)"));
        // Qt's ISO parser also takes other shapes, such as a date alone, so the shape is checked
        // first. Ranges are left to the parser: month 13 passes here but gives an invalid
        // QDateTime, which the caller reports.
        if (!shape.match(text).hasMatch())
            return {};
        QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        // setTimeZone keeps the clock reading and changes only its zone, so 10:20:30 becomes
        // 10:20:30 UTC. Text with "Z" or an offset does not have local time and is left alone.
        if (dt.isValid() && dt.timeSpec() == Qt::LocalTime)
            dt.setTimeZone(QTimeZone::utc()); // XML-RPC names no zone; read it as UTC, not as this machine's
        return dt;
    }

    // Starts just after <struct> and returns just after </struct>. Each member must hold its name
    // first and then its value; an empty struct gives an empty map.
    std::optional<QVariant> struct_value()
    {
        QVariantMap map;
        while (!failed()) {
            const auto token = next_tag();
            if (token == QXmlStreamReader::EndElement && xml_.name() == QLatin1String("struct"))
                return QVariant(map);
            if (token != QXmlStreamReader::StartElement || xml_.name() != QLatin1String("member")) {
                unexpected(QStringLiteral("<member> or </struct>"));
                break;
            }
            if (!expect_start(QStringLiteral("name")))
                break;
            const std::optional<QString> name = element_text();
            if (!name || !expect_start(QStringLiteral("value")))
                break;
            std::optional<QVariant> v = value();
            if (!v || !expect_end(QStringLiteral("member")))
                break;
            // insert replaces an existing entry, so when a name occurs twice the later value wins.
            map.insert(*name, *v);
        }
        return std::nullopt;
    }

    std::optional<QVariant> array_value()
    {
        if (!expect_start(QStringLiteral("data")))
            return std::nullopt;
        QVariantList list;
        while (!failed()) {
            const auto token = next_tag();
            // An empty <data> ends here at once and gives an empty list, which is a valid array.
            if (token == QXmlStreamReader::EndElement && xml_.name() == QLatin1String("data"))
                break;
            if (token != QXmlStreamReader::StartElement || xml_.name() != QLatin1String("value")) {
                unexpected(QStringLiteral("<value> or </data>"));
                return std::nullopt;
            }
            std::optional<QVariant> v = value();
            if (!v)
                return std::nullopt;
            list.append(*v);
        }
        if (failed() || !expect_end(QStringLiteral("array")))
            return std::nullopt;
        return QVariant(list);
    }

    QXmlStreamReader xml_;
    // The number of value() calls now in progress, compared with max_value_depth before a new one
    // starts.
    int depth_ = 0;
};

const QString not_xmlrpc = QStringLiteral("The server's answer is not a valid XML-RPC response: %1");

bool looks_like_html(const QByteArray &body)
{
    // Only the first 512 bytes are searched, in lower case. The tag may follow a comment or an XML
    // declaration, hence the contains test. Markup escaped inside a reply reads "&lt;html" and
    // does not match.
    const QByteArray head = body.left(512).trimmed().toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html") || head.contains("<html");
}

// Checks the things every document must pass before its root element is read.
std::optional<QString> refuse_early(const QByteArray &body)
{
    // These two cases would fail in the parser as well, but with a message about syntax that says
    // less about what the server sent.
    if (body.trimmed().isEmpty())
        return QStringLiteral("it is empty");
    if (looks_like_html(body))
        return QStringLiteral("it is an HTML page");
    return std::nullopt;
}

} // namespace

// Parameters keep their order, each in its own <param>. An empty list still writes <params>, which
// decode_call insists on.
QByteArray encode_call(const QString &method, const QVariantList &params)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("methodCall"));
    w.writeTextElement(QStringLiteral("methodName"), method);
    w.writeStartElement(QStringLiteral("params"));
    for (const QVariant &p : params) {
        w.writeStartElement(QStringLiteral("param"));
        write_value(w, p);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray encode_response(const QVariant &value)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("methodResponse"));
    w.writeStartElement(QStringLiteral("params"));
    w.writeStartElement(QStringLiteral("param"));
    write_value(w, value);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray encode_fault(int code, const QString &message)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("methodResponse"));
    w.writeStartElement(QStringLiteral("fault"));
    // An int and a QString become <int> and <string>, the very types decode_response demands of a
    // fault.
    write_value(w, QVariantMap{{QStringLiteral("faultCode"), code}, {QStringLiteral("faultString"), message}});
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Leaves one of three outcomes: error is set, is_fault is true with its code and text, or value
// holds the answer. Callers should look at error first, because a failed decode also has is_fault
// at its default.
Response decode_response(const QByteArray &body)
{
    Response r;
    if (auto why = refuse_early(body)) {
        r.error = not_xmlrpc.arg(*why);
        return r;
    }
    Reader reader(body);
    if (!reader.expect_start(QStringLiteral("methodResponse"))) {
        r.error = not_xmlrpc.arg(reader.error);
        return r;
    }
    const auto token = reader.next_tag();
    if (token == QXmlStreamReader::StartElement && reader.current_name() == QLatin1String("params")) {
        const auto inner = reader.next_tag();
        if (inner == QXmlStreamReader::StartElement && reader.current_name() == QLatin1String("param")) {
            if (reader.expect_start(QStringLiteral("value"))) {
                if (auto v = reader.value()) {
                    r.value = *v;
                    // The && stops at the first missing tag. Its result can be ignored because the
                    // reader remembers the error. A second <param> fails here, as a response
                    // carries a single value.
                    reader.expect_end(QStringLiteral("param")) && reader.expect_end(QStringLiteral("params"));
                }
            }
        } else if (!(inner == QXmlStreamReader::EndElement && reader.current_name() == QLatin1String("params"))) {
            reader.unexpected(QStringLiteral("<param>"));
        }
    } else if (token == QXmlStreamReader::StartElement && reader.current_name() == QLatin1String("fault")) {
        if (reader.expect_start(QStringLiteral("value"))) {
            if (auto v = reader.value()) {
                const QVariantMap fault = v->toMap();
                const QVariant code = fault.value(QStringLiteral("faultCode"));
                const QVariant message = fault.value(QStringLiteral("faultString"));
                // The types are checked strictly: a faultCode sent as the string "4" is an error,
                // while <int> and <i4> both pass. The fields are filled in below even then, and
                // the reset at the end clears them.
                if (v->typeId() != QMetaType::QVariantMap || code.typeId() != QMetaType::Int
                    || message.typeId() != QMetaType::QString)
                    reader.fail(QStringLiteral("a fault without faultCode and faultString"));
                r.is_fault = true;
                r.fault_code = code.toInt();
                r.fault_string = message.toString();
                reader.expect_end(QStringLiteral("fault"));
            }
        }
    } else {
        reader.unexpected(QStringLiteral("<params> or <fault>"));
    }
    if (!reader.failed())
        reader.expect_end(QStringLiteral("methodResponse")) && reader.expect_end_of_document();
    if (reader.failed()) {
        // Clears what was read before the failure, so a good value followed by a broken ending is
        // not passed on as an answer.
        r = Response{};
        r.error = not_xmlrpc.arg(reader.error);
    }
    return r;
}

// The counterpart of encode_call. Its error is the bare reason, without the sentence about a
// server's answer that decode_response puts around it.
Call decode_call(const QByteArray &body)
{
    Call c;
    if (auto why = refuse_early(body)) {
        c.error = *why;
        return c;
    }
    Reader reader(body);
    if (reader.expect_start(QStringLiteral("methodCall")) && reader.expect_start(QStringLiteral("methodName"))) {
        if (auto name = reader.element_text())
            c.method = name->trimmed();
        if (!reader.failed() && reader.expect_start(QStringLiteral("params"))) {
            while (!reader.failed()) {
                const auto token = reader.next_tag();
                // The end tag straight after <params> is accepted and means a call without
                // parameters.
                if (token == QXmlStreamReader::EndElement && reader.current_name() == QLatin1String("params"))
                    break;
                if (token != QXmlStreamReader::StartElement || reader.current_name() != QLatin1String("param")) {
                    reader.unexpected(QStringLiteral("<param> or </params>"));
                    break;
                }
                if (!reader.expect_start(QStringLiteral("value")))
                    break;
                auto v = reader.value();
                if (!v || !reader.expect_end(QStringLiteral("param")))
                    break;
                c.params.append(*v);
            }
            if (!reader.failed())
                reader.expect_end(QStringLiteral("methodCall")) && reader.expect_end_of_document();
        }
    }
    if (reader.failed())
        c = Call{{}, {}, reader.error};
    return c;
}

} // namespace xmlrpc
