/*
 * Drives the AI worker threads and the chat-completions client against a loopback server with
 * scripted replies. A typical test registers a reply, builds a worker aimed at that server, lets
 * run_to_end start it and collect its outcome signal, then compares kind, text and the request the
 * server recorded. Worker settings such as time-outs and streaming are set before the thread
 * starts. Tests delete their worker themselves, except where release_when_done has taken that
 * over.
 */
#include "ai/chat_completions_client.h"
#include "ai/workers.h"
#include "support/chat_replies.h"
#include "support/gemini_replies.h"
#include "support/loopback_server.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

ChatCompletionsClient client_for(const LoopbackServer &server)
{
    // The result of create is dereferenced unchecked, which relies on the loopback URL and this
    // key being accepted. The same key is what the header test expects after "Bearer".
    return *ChatCompletionsClient::create(server.url("/v1").toString(), "lm-studio");
}

// The single outcome of a worker: which signal, with what text.
struct Outcome
{
    QString kind;
    QString text;
};

// Starts the worker and turns its signals into one comparable value. The connections come before
// start, so an outcome emitted at once is still caught, and they use the worker as context, so the
// lambdas run in the thread the worker object lives in and touch the locals there. The caller
// keeps ownership of the worker.
Outcome run_to_end(AiWorker *worker)
{
    Outcome outcome;
    // Counting exposes a worker that reports twice or not at all: two signals come back as the
    // kind "2 signals", none as "0 signals", and neither matches a kind the tests expect.
    int signals_seen = 0;
    QObject::connect(worker, &AiWorker::finished, worker, [&](const QString &t) { outcome = {"finished", t}; ++signals_seen; });
    QObject::connect(worker, &AiWorker::error, worker, [&](const QString &t) { outcome = {"error", t}; ++signals_seen; });
    QObject::connect(worker, &AiWorker::incomplete, worker, [&](const QString &t, const QString &note) {
        // Text and note are joined with " | " so that a data row can state both in one string. An
        // empty text leaves a string that starts with " | ".
        outcome = {"incomplete", t + QStringLiteral(" | ") + note};
        ++signals_seen;
    });
    QObject::connect(worker, &AiWorker::cancelled, worker, [&] { outcome = {"cancelled", {}}; ++signals_seen; });
    worker->start();
    // Bounds the wait, so a worker that does not end in time fails the comparison of kinds as
    // "hung".
    if (!wait_for_thread(worker, 20000))
        return {"hung", {}};
    QCoreApplication::processEvents();  // the queued outcome
    // The count is read only after the events are processed. A signal emitted in the worker's
    // thread is queued to this one, and until it is delivered a correct worker could still be
    // counted as "0 signals".
    if (signals_seen != 1)
        return {QStringLiteral("%1 signals").arg(signals_seen), {}};
    return outcome;
}

Json sent_messages(const RecordedRequest &request)
{
    return Json::parse(request.body.toStdString())["messages"];
}

} // namespace

// Lets a ScriptedReply travel through the QVariant behind addColumn and QFETCH.
Q_DECLARE_METATYPE(ScriptedReply)

class TestAiWorkers : public QObject
{
    Q_OBJECT
private slots:
    void model_list_and_key_header()
    {
        LoopbackServer server;
        // The base URL given to the client already ends in /v1, so the client has to append just
        // /models to reach this reply.
        server.reply("GET", "/v1/models", json_reply(R"({"object":"list","data":[{"id":"m1"},{"id":"m2"},{"id":"m3"}]})"));
        const auto models = client_for(server).list_models();
        QVERIFY2(models.ok(), qPrintable(models.error));
        QCOMPARE(models.ids, (QStringList{"m1", "m2", "m3"}));
        QCOMPARE(server.requests().first().header("Authorization"), QByteArray("Bearer lm-studio"));
    }

    void chat_request_carries_exactly_model_messages_temperature()
    {
        LoopbackServer server;
        server.reply("POST", "/v1/chat/completions", answer("hi"));
        const auto reply = client_for(server).chat_completion("m1", {{"user", "hello"}});
        QCOMPARE(reply.content, QStringLiteral("hi"));
        const RecordedRequest request = server.requests().first();
        QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
        const Json body = Json::parse(request.body.toStdString());
        // The count is what proves "exactly": one more field, such as stream, would make it 4 and
        // fail even with the three expected values right.
        QCOMPARE(body.size(), size_t(3));
        QVERIFY(body["model"] == Json("m1"));
        // QCOMPARE on doubles allows for rounding, so 0.7 need not survive the trip through JSON
        // text bit for bit.
        QCOMPARE(body["temperature"].get<double>(), 0.7);
        // Objects in an ordered_json compare in key order, so the expected literal has to name
        // role before content, just as the client writes them.
        QVERIFY(body["messages"] == Json::parse(R"([{"role":"user","content":"hello"}])"));
    }

    // Every failure reaches the caller as a sentence naming the cause and the next step, with the
    // technical detail on a second line, never the URL.
    void chat_failures_are_readable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Holds %1 where the host and port belong, because the port is known only once the test
        // has its server running.
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401 with server message")
            << 401 << QByteArray(R"({"error":{"message":"Invalid API key"}})")
            << "LM Studio (%1) がAPIキーを受け付けませんでした。LM Studio設定のAPIキーを確認してください。"
            << "HTTP 401: Invalid API key";
        // The sentence names 'm', the model the worker was built with, while the detail line keeps
        // the server's own wording about 'x'.
        QTest::newRow("404 unknown model")
            << 404 << QByteArray(R"({"error":{"message":"Model not found: x"}})")
            << "モデル 'm' はLM Studio (%1) で使えません。AIメニューでモデルを選び直すか、サーバーでモデルを読み込んでください。"
            << "HTTP 404: Model not found: x";
        // An error body that is not JSON is quoted as it is after the status. The next row shows
        // that under status 200 such a body is itself the failure.
        QTest::newRow("500 plain text")
            << 500 << QByteArray("model crashed")
            << "LM Studio (%1) でエラーが起きました。サーバーのログを確認し、モデルを読み込み直してください。"
            << "HTTP 500: model crashed";
        QTest::newRow("200 not JSON")
            << 200 << QByteArray("<html>")
            << "LM Studio (%1) の応答を読み取れませんでした。設定のURLがOpenAI互換のAPIを指しているか確認してください。"
            << "The server's reply is not JSON";
        QTest::newRow("200 without choices")
            << 200 << QByteArray(R"({"object":"chat"})")
            << "LM Studio (%1) の応答を読み取れませんでした。設定のURLがOpenAI互換のAPIを指しているか確認してください。"
            << "The server's reply holds no choices";
    }
    // Compares the complete text, so a stray path such as /v1, a missing detail line or an
    // additional one would fail the row.
    void chat_failures_are_readable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, first_line);
        QFETCH(QString, expected);
        LoopbackServer server;
        server.reply("POST", "/v1/chat/completions", json_reply(body, status));
        auto *worker = new AIProcessingThread(client_for(server), "m", "q");
        const Outcome outcome = run_to_end(worker);
        QCOMPARE(outcome.kind, QStringLiteral("error"));
        QCOMPARE(outcome.text, first_line.arg(QStringLiteral("127.0.0.1:%1").arg(server.port())) + "\n" + expected);
        delete worker;
    }

    // A reply that did not end normally is no answer: the worker says why, with any text that came.
    void incomplete_chat_answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("cut at the length limit")
            << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":"途中まで"},"finish_reason":"length"}]})")
            << "incomplete"
            << "途中まで | 回答が長さの上限で打ち切られました。質問を短くするか、続きを求めてもう一度送ってください。\n"
               "finish_reason: length";
        // A normal finish_reason does not rescue an empty answer: "stop" without content is still
        // incomplete, and the expected text starts with " | " because no partial text exists.
        QTest::newRow("no text at all")
            << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":""},"finish_reason":"stop"}]})")
            << "incomplete" << " | 回答に本文がありませんでした。もう一度送ってください。\nfinish_reason: stop";
        // The message carries no role here, so the worker must not depend on one to accept the
        // answer.
        QTest::newRow("a whole answer") << QByteArray(R"({"choices":[{"message":{"content":"全部"},"finish_reason":"stop"}]})")
                                        << "finished" << "全部";
    }
    void incomplete_chat_answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        LoopbackServer server;
        server.reply("POST", "/v1/chat/completions", json_reply(body));
        auto *worker = new AIProcessingThread(client_for(server), "m", "q");
        const Outcome outcome = run_to_end(worker);
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.text, text);
        delete worker;
    }

    // Covers two failures in which no HTTP reply arrives: a port that nothing listens on, tried
    // through the client directly, and a server that stays silent, tried through a worker.
    void refused_connection_and_time_out()
    {
        const auto refused = ChatCompletionsClient::create(
            QStringLiteral("http://127.0.0.1:%1/v1").arg(unused_loopback_port()), "k");
        const auto models = refused->list_models();
        QVERIFY(!models.ok());
        QVERIFY2(models.error.contains("refused", Qt::CaseInsensitive), qPrintable(models.error));
        // The client's own error leaves the address out; in the worker's sentences the host and
        // port do appear.
        QVERIFY(!models.error.contains("127.0.0.1"));

        LoopbackServer server;
        ScriptedReply silent;
        silent.never_answer = true;
        server.reply("POST", "/v1/chat/completions", silent);
        auto *worker = new AIProcessingThread(client_for(server), "m", "q");
        // With a server that never answers, this limit is what ends the run. It lies far below the
        // 20000 that run_to_end waits, so a time-out is told apart from a hang.
        worker->request_timeout = 300ms;
        const Outcome outcome = run_to_end(worker);
        QCOMPARE(outcome.kind, QStringLiteral("error"));
        QVERIFY2(outcome.text.contains("timed out"), qPrintable(outcome.text));
        delete worker;
    }

    // A streaming worker hands the text over as it comes and still ends with exactly one outcome
    // carrying the whole text; a stream that fails midway keeps what came.
    void streamed_outcomes_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // The concatenation of the partial signals, kept apart from the final text because the
        // note of an incomplete outcome must not be handed over as a piece.
        QTest::addColumn<QString>("pieces");
        ScriptedReply stalls = streamed_answer({"a", "b"}, 10ms);
        // Only the last piece is held back, for 10 seconds, far past the idle limit of 400 ms set
        // in the test. Both letters have arrived by then, so the worker gives up with "ab" in
        // hand.
        stalls.pieces.last().after = 10000ms;
        QTest::newRow("whole") << streamed_answer({"a", "b", "c"}, 10ms) << "finished" << "abc" << "abc";
        // A server that ignores the stream request and sends ordinary JSON still works: the whole
        // answer arrives as one piece and again as the final text.
        QTest::newRow("plain JSON instead of events") << answer("whole") << "finished" << "whole" << "whole";
        // The sentence shows the 400 ms limit as 1 second, while the detail line gives it exactly.
        QTest::newRow("stalls after two pieces")
            << stalls << "incomplete"
            << "ab | LM Studio (%1) から応答がありません（1秒）。サーバーの状態を確かめてから、もう一度送ってください。\n"
               "no data from the server for 400 ms"
            << "ab";
    }
    void streamed_outcomes()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, pieces);
        LoopbackServer server;
        server.reply("POST", "/v1/chat/completions", reply);
        auto *worker = new AIProcessingThread(client_for(server), "m", "q");
        worker->streaming = true;
        worker->stream_idle_timeout = 400ms;
        QString handed_over;
        // Connected before the run with the worker as context, so the pieces are delivered in this
        // thread, in the order they were emitted and ahead of the outcome. handed_over is
        // therefore complete when run_to_end returns.
        QObject::connect(worker, &AiWorker::partial, worker, [&](const QString &piece) { handed_over += piece; });
        const Outcome outcome = run_to_end(worker);
        QCOMPARE(outcome.kind, kind);
        // Only the stalled row contains %1; for the others arg returns the text unchanged.
        QCOMPARE(outcome.text, text.arg(QStringLiteral("127.0.0.1:%1").arg(server.port())));
        QCOMPARE(handed_over, pieces);
        QVERIFY(Json::parse(server.requests().first().body.toStdString())["stream"] == Json(true));
        delete worker;
    }

    void cancelled_before_start_sends_nothing()
    {
        LoopbackServer server;
        server.reply("POST", "/v1/chat/completions", answer("x"));
        auto *worker = new AIProcessingThread(client_for(server), "m", "q");
        // The cancel comes before start and has to survive it. The scripted answer is there so
        // that a worker ignoring the cancel would end as "finished" and leave a request behind.
        worker->cancel();
        QCOMPARE(run_to_end(worker).kind, QStringLiteral("cancelled"));
        QVERIFY(server.requests().isEmpty());
        delete worker;
    }

    // History travels ahead of the prompt, unchanged and in order; the caller's list stays as it was.
    void history_travels_in_order()
    {
        LoopbackServer server;
        server.reply("POST", "/v1/chat/completions", answer("x"));
        const MessageList history{{"user", "q1"}, {"assistant", "a1"}, {"user", "q2"}, {"assistant", "a2"}};
        auto *worker = new AIProcessingThread(client_for(server), "m", "q3", history);
        QCOMPARE(run_to_end(worker).kind, QStringLiteral("finished"));
        // The worker's own list still holds four messages after the run, although five were sent:
        // the prompt q3 goes into the request without being added to the list.
        QCOMPARE(worker->messages, history);
        QVERIFY(sent_messages(server.requests().first()) ==
                 Json::parse(R"([{"role":"user","content":"q1"},{"role":"assistant","content":"a1"},)"
                             R"({"role":"user","content":"q2"},{"role":"assistant","content":"a2"},)"
                             R"({"role":"user","content":"q3"}])"));
        delete worker;
    }

    // A cancel has to win over whatever the reply brings, so one row would otherwise end as
    // "finished" and the other as "error".
    void cancel_while_running_drops_the_outcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("reply succeeds") << 200;
        QTest::newRow("reply fails") << 500;
    }
    void cancel_while_running_drops_the_outcome()
    {
        QFETCH(int, status);
        LoopbackServer server;
        // The 400 ms delay leaves time for the cancel to land between the arrival of the request
        // and its reply.
        ScriptedReply slow = status == 200 ? answer("late", 400ms) : json_reply("{}", status, 400ms);
        server.reply("POST", "/v1/chat/completions", slow);
        auto *worker = new AIProcessingThread(client_for(server), "m", "q");
        // run_to_end does not return before the worker ends, so the cancel is left to a timer that
        // fires once events are handled during that wait. Waiting for the recorded request first
        // makes this a cancel in flight, not one before sending.
        QTimer::singleShot(0, worker, [&] {
            QTRY_COMPARE(server.requests().size(), 1);
            worker->cancel();
        });
        QCOMPARE(run_to_end(worker).kind, QStringLiteral("cancelled"));
        delete worker;
    }

    // The Gemini worker sends one composed text with the key in the header, and reports the
    // answer, the API's failure in a complete message, or a cancel.
    void gemini_worker_outcomes_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("cancel_first");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // The two parts of the candidate are joined without a separator: "回答" and "です" give
        // "回答です".
        QTest::newRow("answer") << gemini_answer({"回答", "です"}) << false << "finished" << "回答です";
        QTest::newRow("unknown model")
            << gemini_error(404, "NOT_FOUND", "models/gemini-x is not found") << false << "error"
            << "モデル 'gemini-x' はGemini APIで提供されていません。Gemini設定でモデル一覧を取得し、選び直してください。\n"
               "HTTP 404 NOT_FOUND: models/gemini-x is not found";
        QTest::newRow("refused key")
            << gemini_error(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key.") << false << "error"
            << "APIキーが無効です。Gemini設定でキーを確認してください。\n"
               "HTTP 400 INVALID_ARGUMENT: API key not valid. Please pass a valid API key.";
        QTest::newRow("cut at MAX_TOKENS, partial text kept")
            << json_reply(R"({"candidates":[{"content":{"parts":[{"text":"途中まで"}]},"finishReason":"MAX_TOKENS"}]})")
            << false << "incomplete"
            << "途中まで | 回答が長さの上限で打ち切られました。質問を短くするか、続きを求めてもう一度送ってください。\n"
               "finishReason: MAX_TOKENS";
        // The candidate has no content member at all, so the worker must cope with its absence and
        // build the note from finishReason.
        QTest::newRow("SAFETY without text: a sentence, never the raw reply")
            << json_reply(R"({"candidates":[{"finishReason":"SAFETY","safetyRatings":[{"category":"X","probability":"HIGH"}]}]})")
            << false << "incomplete"
            << " | 回答が安全性の判定により止められました。表現を変えて送り直してください。\nfinishReason: SAFETY";
        QTest::newRow("cancelled before start") << gemini_answer({"x"}) << true << "cancelled" << QString();
    }
    void gemini_worker_outcomes()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, cancel_first);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "generateContent"), reply);
        // The prompt "C" comes before the history in the arguments but last in the composed text.
        auto *worker = new GeminiProcessingThread("AIza-k", "gemini-x", "C", {{"user", "A"}, {"assistant", "B"}});
        // Points the worker at the loopback server, and has to happen before run_to_end starts the
        // thread.
        worker->api_root = server.url("/").toString();
        if (cancel_first)
            worker->cancel();
        const Outcome outcome = run_to_end(worker);
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.text, text);
        if (cancel_first) {
            QVERIFY(server.requests().isEmpty());
        } else {
            const RecordedRequest r = server.requests().first();
            QCOMPARE(r.header("x-goog-api-key"), QByteArray("AIza-k"));
            // The history is not sent as separate contents: each role becomes a Japanese label and
            // the turns are joined by blank lines into a single text.
            QVERIFY(Json::parse(r.body.toStdString())["contents"][0]["parts"][0]["text"]
                    == Json("ユーザー: A\n\nアシスタント: B\n\nユーザー: C"));
        }
        delete worker;
    }

    // At exit a running request is abandoned at once, not awaited.
    void exit_abandons_a_pending_request()
    {
        LoopbackServer server;
        ScriptedReply silent;
        silent.never_answer = true;
        server.reply("POST", "/v1/chat/completions", silent);
        auto *worker = new AIProcessingThread(client_for(server), "m", "q");
        // Hands the worker's deletion over to the worker itself, which is why this test has no
        // delete at its end.
        worker->release_when_done();
        worker->start();
        // Waits until the request has reached the server, so the abort meets a pending request and
        // not a thread that is still starting.
        QTRY_COMPARE(server.requests().size(), 1);
        QElapsedTimer clock;
        clock.start();
        // 5000 ms is the most the call may take, yet the check below demands under 2000. A call
        // that just sat out its limit would fail.
        AiWorker::abort_all_for_exit(5000ms);
        // The worker is still read after the abort, so its deletion must not happen inside that
        // call. QTRY_COMPARE then runs the event loop until the live count has dropped to zero.
        QVERIFY(worker->isFinished());
        QVERIFY(clock.elapsed() < 2000);
        QTRY_COMPARE(AiWorker::live_count(), 0);
    }
};

// QTEST_MAIN supplies the application object that queued signals and timers need. The moc include
// below it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAiWorkers)
#include "tst_ai_workers.moc"
