/*
 * Feeds server replies to sse::Reader in awkwardly cut chunks, and model text to
 * SecretMaskingStream in awkwardly cut pieces, and checks what every call gives back. A reader is
 * built for one format and takes bytes through feed(), which returns the text that chunk
 * completed; finish() then returns what was still waiting. The reader gathers state along the way,
 * so the whole text, error, finish reason, block reason and prompt token count are asked for after
 * the feeding. The masking stream follows the same pattern with take() and finish(). Table-driven
 * tests get their rows from the slot of the same name ending in _data.
 */
#include "ai/sse_reader.h"
#include "core/mask_secrets.h"

#include <QElapsedTimer>
#include <QTest>

// Reading a streamed answer the way the network hands it over: bytes cut anywhere.
class TestStreamedAnswers : public QObject
{
    Q_OBJECT
private slots:
    void events_become_text_data()
    {
        QTest::addColumn<bool>("gemini");
        QTest::addColumn<QList<QByteArray>>("chunks");
        // What each feed returned, then what finish() returned.
        QTest::addColumn<QStringList>("returns");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("finish_reason");
        // True just in the [DONE] row: a finish reason such as "stop", "length" or "STOP" does not
        // set it by itself.
        QTest::addColumn<bool>("done");

        // Builds one chat event without any line end, so that each row can add the ending it is
        // about. The text goes into the JSON unescaped and must hold no quote or backslash.
        const auto chat = [](const char *text) {
            return QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"") + text + "\"}}]}";
        };
        const QByteArray kana = QString::fromUtf8("こん").toUtf8();

        // The text starts at byte 39 of the event, so left(30) cuts inside the "content" key and
        // left(44) keeps 5 of the 6 kana bytes, splitting ん after its second byte. "He" appears at
        // the third feed, because only then does the second newline make the empty line that ends
        // the event.
        QTest::newRow("events split across chunks, a character cut in two")
            << false
            << QList<QByteArray>{chat("He").left(30), chat("He").mid(30) + "\n",
                                 "\n" + chat(kana.constData()).left(44), chat(kana.constData()).mid(44) + "\n\n"}
            << QStringList{"", "", "He", "こん", ""} << QString() << QString() << false;
        // The LF that opens the second chunk finishes the line end begun by the CR, and the CRLF
        // after it is the empty line that releases "b".
        QTest::newRow("CRLF, a CR ending one chunk and its LF starting the next")
            << false << QList<QByteArray>{chat("a") + "\r\n\r\n" + chat("b") + "\r", "\n\r\n"}
            << QStringList{"a", "b", ""} << QString() << QString() << false;
        // The last CR might be the first half of a CRLF, yet "b" is expected from the same feed:
        // the reader may not hold an event back to wait for an LF.
        QTest::newRow("bare CR line ends")
            << false << QList<QByteArray>{chat("a") + "\r\r" + chat("b") + "\r\r"}
            << QStringList{"ab", ""} << QString() << QString() << false;
        QTest::newRow("comments and keep-alives between events")
            << false << QList<QByteArray>{": keep-alive\n\n", "event: message\nid: 7\n" + chat("x") + "\n\n", ":\n\n"}
            << QStringList{"", "x", "", ""} << QString() << QString() << false;
        // The finish reason comes from an event with an empty delta, before [DONE]. The "y" event
        // shares a chunk with [DONE], so the reader has to stop in the middle of its buffer, not
        // just refuse later feeds.
        QTest::newRow("nothing is read after [DONE]")
            << false
            << QList<QByteArray>{chat("x") + "\n\n" + "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}" + "\n\n",
                                 "data: [DONE]\n\n" + chat("y") + "\n\n"}
            << QStringList{"x", "", ""} << QString() << "stop" << true;
        // Text returned before the error stays valid: "part" is kept in text(), while "more", fed
        // after the error, yields nothing.
        QTest::newRow("an error object mid-stream ends it")
            << false
            << QList<QByteArray>{chat("part") + "\n\n", "data: {\"error\":{\"message\":\"model crashed\"}}\n\n",
                                 chat("more") + "\n\n"}
            << QStringList{"part", "", "", ""} << "model crashed" << QString() << false;
        // Here the error value is a bare string, not an object with a message, and both shapes
        // must give a readable error.
        QTest::newRow("an error event")
            << false << QList<QByteArray>{"event: error\ndata: {\"error\":\"overloaded\"}\n\n"}
            << QStringList{"", ""} << "overloaded" << QString() << false;
        // All three events arrive in one chunk, so a single feed has to return "ok", record the
        // error and drop "lost".
        QTest::newRow("invalid JSON ends it")
            << false << QList<QByteArray>{chat("ok") + "\n\ndata: {\"choices\":[\n\n" + chat("lost") + "\n\n"}
            << QStringList{"ok", ""} << "The server sent an event that is not JSON" << QString() << false;
        // The data lines are joined before parsing; neither half is JSON alone. The cut falls
        // between two JSON tokens, where a newline is allowed white space.
        QTest::newRow("one event in two data lines")
            << false << QList<QByteArray>{"data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"m\"}}]}\n\n"}
            << QStringList{"m", ""} << QString() << QString() << false;
        // The first event comes out of feed(); "b" still lacks its empty line when the input ends,
        // so finish() has to deliver it.
        QTest::newRow("a last event without its empty line counts at the end")
            << false << QList<QByteArray>{chat("a") + "\n\n" + chat("b")}
            << QStringList{"a", "b"} << QString() << QString() << false;
        // An empty choices list is normal within a stream and must not raise the error that a
        // plain reply without choices gets below.
        QTest::newRow("usage report without choices")
            << false << QList<QByteArray>{chat("a") + "\n\ndata: {\"choices\":[],\"usage\":{\"total_tokens\":5}}\n\n"}
            << QStringList{"a", ""} << QString() << QString() << false;
        // Nothing marks this as a plain reply except that its first visible character is a brace,
        // after a newline and a space. The JSON is cut inside a string, so the feeds return
        // nothing and finish() parses the whole.
        QTest::newRow("a non-streaming JSON reply is read at the end")
            << false
            << QList<QByteArray>{"\n {\"choices\":[{\"message\":{\"content\":\"wh", "ole\"},\"finish_reason\":\"length\"}]}"}
            << QStringList{"", "", "whole"} << QString() << "length" << false;
        QTest::newRow("a non-streaming reply without choices")
            << false << QList<QByteArray>{"{\"object\":\"list\"}"}
            << QStringList{"", ""} << "The server's reply holds no choices" << QString() << false;
        // The page ends in a newline, so it is a complete line but no event; the error must say
        // the reply is unusable instead of leaving an empty answer without a reason.
        QTest::newRow("neither events nor JSON")
            << false << QList<QByteArray>{"<html><body>Bad gateway</body></html>\n"}
            << QStringList{"", ""} << "The server's reply is not JSON" << QString() << false;
        // One event may carry several text parts, which are joined in order: "こん" and "に" come
        // back from one feed as "こんに".
        QTest::newRow("gemini events")
            << true
            << QList<QByteArray>{"data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"こん\"},{\"text\":\"に\"}]}}]}\r\n\r\n",
                                 "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"ちは\"}]},\"finishReason\":\"STOP\"}]}\r\n\r\n"}
            << QStringList{"こんに", "ちは", ""} << QString() << "STOP" << false;
        // The status is put before the message, giving "UNAVAILABLE: busy", whereas the chat
        // format's error above shows the message alone.
        QTest::newRow("gemini error object")
            << true
            << QList<QByteArray>{"data: {\"error\":{\"code\":503,\"message\":\"busy\",\"status\":\"UNAVAILABLE\"}}\n\n"}
            << QStringList{"", ""} << "UNAVAILABLE: busy" << QString() << false;
        QTest::newRow("gemini plain reply")
            << true << QList<QByteArray>{"{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"答え\"}]},\"finishReason\":\"MAX_TOKENS\"}]}"}
            << QStringList{"", "答え"} << QString() << "MAX_TOKENS" << false;
        // The array is cut after the comma between its two replies, so neither chunk parses alone.
        // finish() joins the texts, "a" and "b" to "ab", and the finish reason comes from the
        // second reply.
        QTest::newRow("gemini plain array of replies")
            << true
            << QList<QByteArray>{"[{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"a\"}]}}]},",
                                 "{\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"b\"}]},\"finishReason\":\"STOP\"}]}]"}
            << QStringList{"", "", "ab"} << QString() << "STOP" << false;
    }
    void events_become_text()
    {
        QFETCH(bool, gemini);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, returns);
        QFETCH(QString, error);
        QFETCH(QString, finish_reason);
        QFETCH(bool, done);
        sse::Reader reader(gemini ? sse::Format::gemini : sse::Format::chat_completions);
        QStringList got;
        for (const QByteArray &chunk : chunks)
            got.append(reader.feed(chunk));
        // Makes the list one longer than the number of chunks, which is why each row's expected
        // returns end with one more entry.
        got.append(reader.finish());
        QCOMPARE(got, returns);
        // The pieces handed out must add up to the stored text, so a caller can show pieces live
        // and take text() at the end without the two differing.
        QCOMPARE(reader.text(), returns.join(QString()));
        QCOMPARE(reader.error(), error);
        QCOMPARE(reader.finish_reason(), finish_reason);
        QCOMPARE(reader.done(), done);
    }

    // A refusal is kept apart from errors: there is no text and no error, just the block reason,
    // so a caller that checks error() alone sees an empty answer.
    void a_blocked_gemini_prompt_is_told()
    {
        sse::Reader reader(sse::Format::gemini);
        QCOMPARE(reader.feed("data: {\"promptFeedback\":{\"blockReason\":\"SAFETY\"}}\n\n"), QString());
        QCOMPARE(reader.finish(), QString());
        QCOMPARE(reader.block_reason(), QStringLiteral("SAFETY"));
        QVERIFY(reader.error().isEmpty());
    }

    // The usage report that ends a chat stream (no choices) says how much of the prompt was read,
    // as the usage of a plain answer does.
    void the_prompt_token_count_is_read_from_the_stream()
    {
        sse::Reader streamed(sse::Format::chat_completions);
        QCOMPARE(streamed.feed("data: {\"choices\":[{\"delta\":{\"content\":\"hi\"}}]}\n\n"
                               "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":2048,\"completion_tokens\":1}}\n\n"
                               "data: [DONE]\n\n"),
                 QStringLiteral("hi"));
        streamed.finish();
        QCOMPARE(streamed.prompt_tokens(), std::optional<qint64>(2048));
        QVERIFY(streamed.error().isEmpty());

        sse::Reader plain(sse::Format::chat_completions);
        plain.feed(R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":7}})");
        QCOMPARE(plain.finish(), QStringLiteral("a"));
        QCOMPARE(plain.prompt_tokens(), std::optional<qint64>(7));

        // A server that sends no usage must give no value, not zero, which would read as an empty
        // prompt.
        sse::Reader without(sse::Format::chat_completions);
        without.feed("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n\ndata: [DONE]\n\n");
        without.finish();
        QCOMPARE(without.prompt_tokens(), std::nullopt);
    }

    // A line that goes on for megabytes, or white space before anything, arriving in small pieces
    // is searched once, not again at every piece: 16 MB in 4 KB pieces took the reader seconds per
    // megabyte when it did. The bound is loose by two orders of magnitude; only a search that starts
    // over at each piece comes near it.
    void a_long_line_in_small_pieces_is_searched_once_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<char>("filler");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<qsizetype>("text_size");
        const qsizetype filled = 16 * 1024 * 1024;
        // Every filler byte is part of the content string, so the text has 16 * 1024 * 1024 =
        // 16777216 characters.
        QTest::newRow("one endless line") << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"") << 'x'
                                          << QByteArray("\"}}]}\r\n\r\ndata: [DONE]\n\n") << filled;
        // The filler is a line of blanks in front of the first event; it adds nothing to the text,
        // which leaves the 2 characters of "ok".
        QTest::newRow("white space first") << QByteArray() << ' '
                                           << QByteArray("\ndata: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\n")
                                           << qsizetype(2);
    }
    void a_long_line_in_small_pieces_is_searched_once()
    {
        QFETCH(QByteArray, head);
        QFETCH(char, filler);
        QFETCH(QByteArray, tail);
        QFETCH(qsizetype, text_size);
        sse::Reader reader(sse::Format::chat_completions);
        // 16 MB in pieces of 4096 bytes makes 4096 feeds, enough for a search that restarts each
        // time to show in the clock.
        const QByteArray piece(4096, filler);
        QElapsedTimer clock;
        clock.start();
        QString out = reader.feed(head);
        for (qsizetype fed = 0; fed < 16 * 1024 * 1024; fed += piece.size())
            out += reader.feed(piece);
        QVERIFY(out.isEmpty());
        out += reader.feed(tail);
        out += reader.finish();
        // Read before the comparisons, so that checking 16 MB strings does not count against the
        // reader.
        const qint64 took = clock.elapsed();
        QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error()));
        QCOMPARE(out.size(), text_size);
        QCOMPARE(reader.text(), out);
        QVERIFY2(took < 3000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }

    // A key the server echoes is masked even when the tokens cut it apart, and the text around it
    // still comes out as it arrives.
    void secrets_split_across_pieces_are_masked_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("shown");
        const QString secret = QStringLiteral("sk-SECRET-42");
        // The 12 characters of the key become 8 asterisks, so the mask does not tell the key's
        // length.
        QTest::newRow("split in three") << QStringList{"key: sk-", "SEC", "RET-42 end"} << "key: ******** end";
        QTest::newRow("whole in one piece") << QStringList{"a sk-SECRET-42 b", " c"} << "a ******** b c";
        QTest::newRow("split in two") << QStringList{"x=sk-SECRET", "-42&y"} << "x=********&y";
        // The "s" after the first key already begins the second, so matching has to start again
        // right behind a masked key. Two masks of 8 give the 16 asterisks.
        QTest::newRow("twice, back to back") << QStringList{"sk-SECRET-42s", "k-SECRET-42"} << "****************";
        // "sk-SEC" is held back as a possible key until the "S" after "sk-SECRET" rules it out;
        // then the held text must come out unchanged.
        QTest::newRow("a prefix that never completes") << QStringList{"sk-SEC", "RETS"} << "sk-SECRETS";
        QTest::newRow("plain text") << QStringList{"hello ", "world, this is long enough to pass"}
                                    << "hello world, this is long enough to pass";
    }
    void secrets_split_across_pieces_are_masked()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QString, shown);
        SecretMaskingStream stream({QStringLiteral("sk-SECRET-42")});
        QString out;
        QStringList outputs;
        for (const QString &piece : pieces) {
            outputs.append(stream.take(piece));
            out += outputs.last();
        }
        outputs.append(stream.finish());
        out += outputs.last();
        QCOMPARE(out, shown);
        // Looks at each output by itself, since a piece once handed out cannot be taken back. An
        // output holding both "SEC" and "42" would show most of the key.
        for (const QString &o : outputs)
            QVERIFY2(!o.contains(QStringLiteral("SEC")) || !o.contains(QStringLiteral("42")), qPrintable(o));
    }

    void text_flows_while_no_secret_is_near()
    {
        SecretMaskingStream stream({QStringLiteral("sk-SECRET-42")});
        // Text that cannot begin the key goes out at once; only an end that might is held back.
        QCOMPARE(stream.take(QStringLiteral("短い")), QStringLiteral("短い"));
        // The last 4 characters, "sk-S", could begin the key and stay inside the stream.
        QCOMPARE(stream.take(QStringLiteral("the key: sk-S")), QStringLiteral("the key: "));
        // Now 11 of the key's 12 characters are held, so there is nothing to give out yet.
        QCOMPARE(stream.take(QStringLiteral("ECRET-4")), QString());
        // The "3" stands where the key has "2", so the held "sk-SECRET-4" is released together
        // with the new text.
        QCOMPARE(stream.take(QStringLiteral("3!")), QStringLiteral("sk-SECRET-43!"));
        QCOMPARE(stream.finish(), QString());
        // With no secrets there is nothing to wait for, and text passes straight through.
        SecretMaskingStream none({});
        QCOMPARE(none.take(QStringLiteral("abc")), QStringLiteral("abc"));
    }
};

QTEST_MAIN(TestStreamedAnswers)
#include "tst_streamed_answers.moc"
