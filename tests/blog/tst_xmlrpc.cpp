/*
 * Checks in memory, with no server, how XML-RPC responses and calls are written and read.
 * Handwritten XML goes through decode_response() and is compared with the expected value, fault or
 * reason for refusal, and what the encoders write is decoded again and must come out equal.
 * Functions ending in _data fill a table, and Qt Test runs the function of the same name once for
 * each row. The tests share no state, so they can run in any order.
 */
#include "blog/xmlrpc.h"
#include "support/hostile_replies.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

namespace {

// Wraps a value in the smallest complete response. The text goes in as it is, without escaping, so
// that rows can also pass XML that is broken on purpose.
QByteArray response_with(const QByteArray &value_xml)
{
    return "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value>" + value_xml
        + "</value></param></params></methodResponse>\n";
}

} // namespace

class TestXmlRpc : public QObject
{
    Q_OBJECT

private slots:
    // The expected column is a QVariant because the type of the result is part of the check, not
    // only its value.
    void every_value_type_is_read_data()
    {
        QTest::addColumn<QByteArray>("value_xml");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("string") << QByteArray("<string>Hello!</string>") << QVariant(QStringLiteral("Hello!"));
        // Blanks at both ends belong to a string and must stay, while escapes and the character
        // reference &#x65E5; (日) are resolved.
        QTest::newRow("string keeps blanks and escapes")
            << QByteArray("<string>  a &lt;b&gt; &amp; &quot;c&quot; &#x65E5;  </string>")
            << QVariant(QStringLiteral("  a <b> & \"c\" 日  "));
        QTest::newRow("untyped value is a string") << QByteArray("plain text 投稿") << QVariant(QStringLiteral("plain text 投稿"));
        // Still a string, though an empty one, and not the invalid QVariant that <nil/> gives.
        QTest::newRow("empty untyped value") << QByteArray("") << QVariant(QString());
        QTest::newRow("int") << QByteArray("<int>-42</int>") << QVariant(-42);
        // In numbers, unlike in strings, blanks around the digits are dropped.
        QTest::newRow("i4 with blanks") << QByteArray("<i4> 7 </i4>") << QVariant(7);
        // 8589934592 is 2 to the power of 33 and does not fit 32 bits, so the result has to be a
        // qlonglong.
        QTest::newRow("i8") << QByteArray("<i8>8589934592</i8>") << QVariant(qlonglong(8589934592LL));
        QTest::newRow("boolean true") << QByteArray("<boolean>1</boolean>") << QVariant(true);
        QTest::newRow("boolean false") << QByteArray("<boolean>0</boolean>") << QVariant(false);
        QTest::newRow("double") << QByteArray("<double>-1.5</double>") << QVariant(-1.5);
        // AAEC stands for the bytes 00 01 02 and /w== for ff; the line break between them is
        // skipped. The length 4 is given because the data starts with a zero byte, which would
        // otherwise end it.
        QTest::newRow("base64 with line breaks") << QByteArray("<base64>AAEC\n/w==</base64>")
                                                << QVariant(QByteArray("\x00\x01\x02\xff", 4));
        // A time without a zone is read as UTC.
        QTest::newRow("dateTime compact")
            << QByteArray("<dateTime.iso8601>20261215T10:20:30</dateTime.iso8601>")
            << QVariant(QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30), QTimeZone::utc()));
        // 19:20:30 at nine hours ahead of UTC is 10:20:30 UTC, the same moment as in the row
        // above.
        QTest::newRow("dateTime with zone")
            << QByteArray("<dateTime.iso8601>2026-12-15T19:20:30+09:00</dateTime.iso8601>")
            << QVariant(QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30), QTimeZone::utc()));
        QTest::newRow("nil") << QByteArray("<nil/>") << QVariant();
        QTest::newRow("empty array") << QByteArray("<array><data/></array>") << QVariant(QVariantList{});
        // Inside the array the integer stays an integer and the untyped value becomes a string.
        // The last member has an empty <data></data> pair, which must give an empty list just as
        // <data/> does.
        QTest::newRow("struct with nested array")
            << QByteArray("<struct><member><name>id</name><value><string>12</string></value></member>"
                          "<member><name>terms</name><value><array><data><value><int>1</int></value>"
                          "<value>two</value></data></array></value></member>"
                          "<member><name>thumb</name><value><array><data></data></array></value></member></struct>")
            << QVariant(QVariantMap{{QStringLiteral("id"), QStringLiteral("12")},
                                    {QStringLiteral("terms"), QVariantList{1, QStringLiteral("two")}},
                                    {QStringLiteral("thumb"), QVariantList{}}});
    }

    void every_value_type_is_read()
    {
        QFETCH(QByteArray, value_xml);
        QFETCH(QVariant, expected);
        const xmlrpc::Response r = xmlrpc::decode_response(response_with(value_xml));
        QVERIFY2(r.ok(), qPrintable(r.error));
        // The type is compared separately because QVariant counts equal numbers of different types
        // as equal: a qlonglong 7 would pass for an int 7.
        QCOMPARE(r.value.typeId(), expected.typeId());
        QCOMPARE(r.value, expected);
    }

    // A fault is a well-formed answer: error stays empty and is_fault is set, yet ok() is false.
    // So ok() alone does not tell a fault from an unreadable reply. The line breaks and indents
    // between the tags must not disturb the reading.
    void a_fault_gives_its_code_and_text()
    {
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n  <fault>\n    <value>\n"
                                "      <struct>\n        <member><name>faultCode</name><value><int>403</int></value></member>\n"
                                "        <member><name>faultString</name><value><string>Incorrect username or password."
                                "</string></value></member>\n      </struct>\n    </value>\n  </fault>\n</methodResponse>\n";
        const xmlrpc::Response r = xmlrpc::decode_response(body);
        QVERIFY(r.error.isEmpty());
        QVERIFY(r.is_fault);
        QVERIFY(!r.ok());
        QCOMPARE(r.fault_code, 403);
        QCOMPARE(r.fault_string, QStringLiteral("Incorrect username or password."));
        // The same text is written and read back, with angle brackets that need escaping on the
        // way.
        QCOMPARE(xmlrpc::decode_response(xmlrpc::encode_fault(-32700, QStringLiteral("parse <error>"))).fault_string,
                 QStringLiteral("parse <error>"));
    }

    // The reason is only a part of the expected message, enough to show that the reply was refused
    // for the right cause.
    void what_is_no_response_is_refused_with_a_reason_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");

        QTest::newRow("empty body") << QByteArray("  \r\n") << QStringLiteral("it is empty");
        QTest::newRow("html front page")
            << QByteArray("<!DOCTYPE html>\n<html lang=\"en\"><head><title>Blog</title></head><body><p>Hi<br></body></html>")
            << QStringLiteral("it is an HTML page");
        // The first 60 bytes end right after the opening <value> tag, so the document stops with
        // its elements still open.
        QTest::newRow("truncated") << response_with("<string>Hel").left(60) << QStringLiteral("incomplete");
        QTest::newRow("doctype") << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE methodResponse><methodResponse/>")
                                 << QStringLiteral("document type (DTD)");
        // The reply is refused at its document type, before &b; in the value is reached.
        QTest::newRow("entity declaration is never expanded")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                          "<methodResponse><params><param><value><string>&b;</string></value></param></params>"
                          "</methodResponse>")
            << QStringLiteral("document type (DTD)");
        QTest::newRow("undeclared entity") << response_with("<string>&secret;</string>") << QStringLiteral("secret");
        QTest::newRow("other root") << QByteArray("<?xml version=\"1.0\"?><rss><channel/></rss>")
                                    << QStringLiteral("<rss> where <methodResponse> was expected");
        QTest::newRow("not xml at all") << QByteArray("XML-RPC server accepts POST requests only.")
                                        << QStringLiteral("malformed XML");
        QTest::newRow("unknown type") << response_with("<float>1</float>") << QStringLiteral("unknown value type <float>");
        // The whole text must be a number; the leading 12 is not accepted by itself.
        QTest::newRow("bad int") << response_with("<int>12abc</int>") << QStringLiteral("<int> holds \"12abc\"");
        QTest::newRow("bad boolean") << response_with("<boolean>true</boolean>") << QStringLiteral("<boolean>");
        QTest::newRow("bad base64") << response_with("<base64>@@@</base64>") << QStringLiteral("<base64>");
        QTest::newRow("bad date") << response_with("<dateTime.iso8601>yesterday</dateTime.iso8601>")
                                  << QStringLiteral("<dateTime.iso8601>");
        QTest::newRow("struct member without name")
            << response_with("<struct><member><value>1</value></member></struct>")
            << QStringLiteral("<value> where <name> was expected");
        QTest::newRow("fault without its members")
            << QByteArray("<methodResponse><fault><value><struct></struct></value></fault></methodResponse>")
            << QStringLiteral("faultCode");
        // The value itself is valid, so this is noticed only if reading goes on past the end tag
        // of the root.
        QTest::newRow("garbage after the root") << (response_with("<int>1</int>") + "<more/>")
                                                << QStringLiteral("malformed XML");
        QTest::newRow("text beside a typed value") << response_with("x<int>1</int>") << QStringLiteral("text mixed");
    }

    void what_is_no_response_is_refused_with_a_reason()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        const xmlrpc::Response r = xmlrpc::decode_response(body);
        QVERIFY(!r.ok());
        // A reply that cannot be read must not pass for a fault sent by the server.
        QVERIFY(!r.is_fault);
        QVERIFY2(r.error.startsWith(QStringLiteral("The server's answer is not a valid XML-RPC response: ")),
                 qPrintable(r.error));
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
        // Expanded, &b; would be four times ten letters, a run of 40, so a run of 20 in the
        // message would give it away.
        QVERIFY2(!r.error.contains(QStringLiteral("aaaaaaaaaaaaaaaaaaaa")), "an entity was expanded");
    }

    // The depths are taken from max_value_depth, so the rows on both sides of the limit follow if
    // it is changed.
    void nesting_is_refused_before_the_reader_goes_deeper_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("read");
        QTest::newRow("at the limit") << xmlrpc::max_value_depth << true;
        QTest::newRow("one past the limit") << xmlrpc::max_value_depth + 1 << false;
        // Deep enough to end the process through its stack, were every level a call.
        QTest::newRow("hostile depth") << 200000 << false;
    }

    void nesting_is_refused_before_the_reader_goes_deeper()
    {
        QFETCH(int, depth);
        QFETCH(bool, read);
        const xmlrpc::Response response = xmlrpc::decode_response(nested_xmlrpc_response(depth));
        if (read) {
            QVERIFY2(response.ok(), qPrintable(response.error));
            int levels = 0;
            // Peels off one list per turn by stepping into its first element. value(0) of an empty
            // list is an invalid QVariant, which ends the loop.
            for (QVariant v = response.value; v.typeId() == QMetaType::QVariantList; v = v.toList().value(0))
                ++levels;
            QCOMPARE(levels, depth);
            return;
        }
        QCOMPARE(response.error,
                 QStringLiteral("The server's answer is not a valid XML-RPC response: values nested deeper than %1 levels")
                     .arg(xmlrpc::max_value_depth));
        // The refusal must not hand out the part that was read before the limit was passed.
        QVERIFY(!response.value.isValid());
    }

    void a_call_carries_every_type_and_escapes_text()
    {
        // The length 10 is given because the zero byte near the end would otherwise cut the data
        // short.
        const QByteArray bits("\x89PNG\r\n\x1a\n\x00\xff", 10);
        const QVariantMap upload{{QStringLiteral("name"), QStringLiteral("写真 1.png")},
                                 {QStringLiteral("type"), QStringLiteral("image/png")},
                                 {QStringLiteral("overwrite"), true},
                                 {QStringLiteral("bits"), bits}};
        // The string holds the characters XML treats specially, "]]>" among them. The last number
        // is 1 shifted left by 40 bits, 1099511627776, which needs <i8>; the empty QVariant must
        // become <nil/>.
        const QVariantList params{1, QStringLiteral("user"), QStringLiteral("p<&>\"'w ]]> x"), upload,
                                  QVariantList{QStringLiteral("a"), 2.25, qlonglong(1) << 40}, QVariant()};
        const QByteArray body = xmlrpc::encode_call(QStringLiteral("wp.uploadFile"), params);
        QVERIFY(body.startsWith("<?xml version=\"1.0\""));
        QVERIFY(body.contains("<methodName>wp.uploadFile</methodName>"));
        QVERIFY(body.contains("<base64>" + bits.toBase64() + "</base64>"));
        QVERIFY(body.contains("<boolean>1</boolean>"));
        QVERIFY(body.contains("<double>2.25</double>"));
        QVERIFY(body.contains("<i8>1099511627776</i8>"));
        QVERIFY(body.contains("<nil/>"));
        QVERIFY2(body.contains("p&lt;&amp;&gt;"), body.constData());

        // Reading the call back checks what the searches above do not: the order of the
        // parameters, the nesting and the rest of the escaped text.
        const xmlrpc::Call call = xmlrpc::decode_call(body);
        QVERIFY2(call.error.isEmpty(), qPrintable(call.error));
        QCOMPARE(call.method, QStringLiteral("wp.uploadFile"));
        QCOMPARE(call.params, params);
    }

    void a_response_written_here_reads_back()
    {
        // Covers a date, a boolean and a negative number inside a struct. "17" is a string and
        // must not come back as a number.
        const QVariantMap value{{QStringLiteral("id"), QStringLiteral("17")},
                                {QStringLiteral("when"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc())},
                                {QStringLiteral("list"), QVariantList{true, -3}}};
        const xmlrpc::Response r = xmlrpc::decode_response(xmlrpc::encode_response(value));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.value, QVariant(value));
    }
};

// The GUILESS form creates only a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestXmlRpc)
#include "tst_xmlrpc.moc"
