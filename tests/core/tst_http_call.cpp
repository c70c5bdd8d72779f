/*
 * Drives http::call against scripted servers on loopback addresses and checks what comes back in
 * http::Result. A typical case scripts a LoopbackServer, builds a request with get(), makes the
 * blocking call, then compares status, body, error text and flags with what the script implies.
 * Some cases also read the server's own record of requests, bytes written and hang-ups, because
 * the result alone cannot show what was sent or how early the client stopped. Upper limits on
 * elapsed time mostly lie below the next event that could end the call, so passing shows that the
 * expected one did. The redirect rule and the time-out wording are also tested directly, without a
 * server.
 */
#include "core/http_call.h"
#include "support/hostile_replies.h"
#include "support/loopback_server.h"
#include "support/waits.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

using namespace std::chrono_literals;

namespace {

ScriptedReply answer(int status, QByteArray body, http::Headers headers = {})
{
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// Leaves the method at the request's own default, which the callers match with routes scripted for
// GET. The 5 s default keeps a call that hangs from blocking the run; cases about time-outs or
// long streams pass their own value.
http::Request get(const QUrl &url, std::chrono::milliseconds timeout = 5s)
{
    http::Request req;
    req.url = url;
    req.timeout = timeout;
    return req;
}

} // namespace

// Qt Test runs each private slot as a case. A slot with the _data suffix fills a table first, and
// the slot of the same name then runs once per row, with QFETCH reading columns by name and type.
// A failed QVERIFY or QCOMPARE returns from the slot, so the checks after it do not run.
class TestHttpCall : public QObject
{
    Q_OBJECT

private slots:
    void status_and_body_reach_the_caller_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");

        // The error column also decides what ok() must return: an empty text means success, which
        // 201 with an empty body has to give just like 200.
        QTest::newRow("success") << 200 << QByteArray("{\"ok\":true}") << QString();
        QTest::newRow("created") << 201 << QByteArray() << QString();
        // The rows fix where the text after the status comes from: a JSON error.message, a JSON
        // error that is itself a string, the first line of plain text, and the HTTP reason phrase
        // when the body is HTML or empty.
        QTest::newRow("json error message") << 500 << QByteArray(R"({"error":{"message":"model crashed"}})")
                                            << QStringLiteral("HTTP 500: model crashed");
        QTest::newRow("json error string") << 400 << QByteArray(R"({"error":"bad prompt"})")
                                           << QStringLiteral("HTTP 400: bad prompt");
        QTest::newRow("plain text") << 503 << QByteArray("busy, try later\nsecond line")
                                    << QStringLiteral("HTTP 503: busy, try later");
        QTest::newRow("html page falls back to the reason") << 502 << QByteArray("<html>gateway</html>")
                                                            << QStringLiteral("HTTP 502: Bad Gateway");
        QTest::newRow("empty body uses the reason") << 401 << QByteArray() << QStringLiteral("HTTP 401: Unauthorized");
    }

    void status_and_body_reach_the_caller()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        LoopbackServer server;
        server.reply("GET", "/thing", answer(status, body));

        const http::Result result = http::call(get(server.url(QStringLiteral("/thing"))));

        QCOMPARE(result.status, status);
        // The raw body is expected for failures too, so a caller can still read the full answer:
        // the 503 row keeps its second line here although the error text drops it.
        QCOMPARE(result.body, body);
        QCOMPARE(result.error, error);
        QCOMPARE(result.ok(), error.isEmpty());
        QVERIFY(!result.timed_out);
    }

    void an_unscripted_path_is_a_404()
    {
        LoopbackServer server;
        const http::Result result = http::call(get(server.url(QStringLiteral("/nowhere"))));
        QCOMPARE(result.status, 404);
        QCOMPARE(result.error, QStringLiteral("HTTP 404: Not Found"));
    }

    void method_headers_query_and_body_travel_both_ways()
    {
        LoopbackServer server;
        server.reply("POST", "/v1/chat",
                     answer(200, "done", {{"Content-Type", "application/json"}, {"X-Request-Id", "r-17"}}));

        http::Request req = get(server.url(QStringLiteral("/v1/chat?stream=false")));
        req.method = "POST";
        req.headers = {{"Authorization", "Bearer k-123"}, {"Content-Type", "application/json"}};
        // The five Japanese characters take 15 bytes in UTF-8. A length counted in characters
        // would cut the body short, and the comparison with the recorded request would show it.
        req.body = R"({"prompt":"ありがとう"})";
        const http::Result result = http::call(req);

        QVERIFY2(result.ok(), qPrintable(result.error));
        // Header names are looked up without regard to case, in both directions: the server sent
        // X-Request-Id and Content-Type. A missing header gives a null array, which a caller can
        // tell from a header that is present but empty.
        QCOMPARE(result.header("x-request-id"), QByteArray("r-17"));
        QCOMPARE(result.header("CONTENT-TYPE"), QByteArray("application/json"));
        QVERIFY(result.header("X-Missing").isNull());

        const auto seen = server.requests();
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].method, QByteArray("POST"));
        // The recorded path includes the query string, so comparisons on it must spell the query
        // out as well.
        QCOMPARE(seen[0].path, QByteArray("/v1/chat?stream=false"));
        QCOMPARE(seen[0].header("authorization"), QByteArray("Bearer k-123"));
        QCOMPARE(seen[0].body, req.body);
    }

    void a_sequence_answers_in_order_and_repeats_its_last()
    {
        LoopbackServer server;
        // Three calls meet two scripted answers, giving 503, 200 and 200 again. A polling test can
        // therefore ask more often than it has answers without running into a 404.
        server.reply_sequence("GET", "/poll", {answer(503, "warming up"), answer(200, "ready")});
        QCOMPARE(http::call(get(server.url(QStringLiteral("/poll")))).status, 503);
        QCOMPARE(http::call(get(server.url(QStringLiteral("/poll")))).status, 200);
        QCOMPARE(http::call(get(server.url(QStringLiteral("/poll")))).status, 200);
        // The handler builds its answer from the request, so it can serve /other, a path with no
        // scripted reply of its own.
        server.set_handler([](const RecordedRequest &r) { return answer(200, "handled " + r.path); });
        QCOMPARE(http::call(get(server.url(QStringLiteral("/other?a=1")))).body, QByteArray("handled /other?a=1"));
    }

    void a_reply_that_never_comes_times_out()
    {
        LoopbackServer server;
        ScriptedReply silent;
        silent.never_answer = true;
        server.reply("GET", "/slow", silent);

        QElapsedTimer clock;
        clock.start();
        const http::Result result = http::call(get(server.url(QStringLiteral("/slow")), 300ms));

        QVERIFY(result.timed_out);
        // Status 0 means that no HTTP status was received. The timed_out flag is what separates
        // this case from a refused or dropped connection, which also reports 0.
        QCOMPARE(result.status, 0);
        QCOMPARE(result.error, QStringLiteral("timed out after 300 ms"));
        // The lower bound leaves 50 ms of slack below the 300 ms limit, since timers may fire
        // slightly early. The upper bound is wide enough for a busy machine.
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY2(clock.elapsed() < 3000, "the time-out did not end the call");
    }

    void a_late_answer_within_the_time_out_arrives_and_the_caller_keeps_running()
    {
        LoopbackServer server;
        ScriptedReply late = answer(200, "late");
        late.delay = 300ms;
        server.reply("GET", "/late", late);

        // Timers of the calling thread still fire during the wait (the window keeps repainting).
        int ticks = 0;
        // The timer belongs to the thread that is blocked in http::call, so it can tick only if
        // the call processes events while it waits. In 300 ms a 20 ms timer could fire about 15
        // times; asking for two allows for a slow machine.
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start(20);

        QElapsedTimer clock;
        clock.start();
        const http::Result result = http::call(get(server.url(QStringLiteral("/late")), 5s));

        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.body, QByteArray("late"));
        QVERIFY(clock.elapsed() >= 280);
        QVERIFY(ticks >= 2);
    }

    void connection_failures_have_plain_texts_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("refused") << true;
        QTest::newRow("closed without answering") << false;
    }

    void connection_failures_have_plain_texts()
    {
        QFETCH(bool, refuse);
        LoopbackServer server;
        ScriptedReply hang_up;
        hang_up.close_without_answer = true;
        server.reply("GET", "/x", hang_up);
        // The refused row goes to a port nobody listens on, so the scripted server plays no part
        // in it. The other row does connect and has the connection closed before any status line,
        // which needs a different text.
        const QUrl url = refuse ? QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(unused_loopback_port()))
                                : server.url(QStringLiteral("/x"));

        const http::Result result = http::call(get(url));

        QCOMPARE(result.status, 0);
        QVERIFY(!result.timed_out);
        QCOMPARE(result.error, refuse ? QStringLiteral("Connection refused")
                                      : QStringLiteral("The server closed the connection without answering"));
    }

    void a_worker_thread_can_call()
    {
        LoopbackServer server;
        server.reply("GET", "/models", answer(200, "[\"m1\"]"));
        http::Result result;
        // The function given to QThread::create runs without an event loop, so http::call cannot
        // rely on one already running in its thread. The result is written by the worker and read
        // here only after the wait has confirmed that the thread ended, so it needs no lock.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            result = http::call(get(server.url(QStringLiteral("/models"))));
        }));
        worker->start();
        QVERIFY(wait_for_thread(worker.get(), 10000));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.body, QByteArray("[\"m1\"]"));
    }

    void a_worker_thread_call_times_out_too()
    {
        LoopbackServer server;
        ScriptedReply silent;
        silent.never_answer = true;
        server.reply("GET", "/slow", silent);
        http::Result result;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            result = http::call(get(server.url(QStringLiteral("/slow")), 200ms));
        }));
        worker->start();
        // The 10 s allowed for the thread is far above the 200 ms time-out of the call, so a
        // time-out that does not work off the main thread fails here instead of blocking the run.
        QVERIFY(wait_for_thread(worker.get(), 10000));
        QVERIFY(result.timed_out);
    }

    void the_cancel_flag_ends_the_call_data()
    {
        QTest::addColumn<bool>("set_before");
        QTest::newRow("set while waiting") << false;
        QTest::newRow("set before the call") << true;
    }

    void the_cancel_flag_ends_the_call()
    {
        QFETCH(bool, set_before);
        LoopbackServer server;
        ScriptedReply silent;
        silent.never_answer = true;
        server.reply("GET", "/slow", silent);
        std::atomic_bool cancel{set_before};
        // Bound to this case: when the call ends first, the timer must not outlive `cancel`.
        QObject scope;
        // The timer fires on the calling thread, so the flag can change during the call only if
        // the call keeps processing events. As scope is declared after cancel, it is destroyed
        // first and takes the pending timer with it. In the row that sets the flag beforehand, the
        // timer changes nothing.
        QTimer::singleShot(100, &scope, [&] { cancel = true; });

        http::Request req = get(server.url(QStringLiteral("/slow")), 10s);
        // The request holds a pointer, not a copy, so the flag has to live until the call returns.
        req.cancel = &cancel;
        QElapsedTimer clock;
        clock.start();
        const http::Result result = http::call(req);

        QVERIFY(result.cancelled);
        QVERIFY(!result.timed_out);
        QVERIFY(!result.ok());
        // The flag is set after 100 ms at the latest and the time-out is 10 s, so ending below 5 s
        // shows that the flag ended the wait.
        QVERIFY2(clock.elapsed() < 5000, "cancelling did not end the wait");
    }

    void error_texts_never_quote_the_address_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("http error") << QStringLiteral("/fail");
        QTest::newRow("time-out") << QStringLiteral("/slow");
        QTest::newRow("hang-up") << QStringLiteral("/hangup");
        QTest::newRow("refused") << QStringLiteral("refused");
    }

    void error_texts_never_quote_the_address()
    {
        QFETCH(QString, route);
        LoopbackServer server;
        server.reply("GET", "/fail", answer(500, QByteArray()));
        ScriptedReply silent;
        silent.never_answer = true;
        server.reply("GET", "/slow", silent);
        ScriptedReply hang_up;
        hang_up.close_without_answer = true;
        server.reply("GET", "/hangup", hang_up);

        // The key is put in the query because that is where an error text quoting the URL would
        // leak it. Each route fails in a different way, as each kind of failure has its own source
        // of text.
        const QString query = QStringLiteral("?key=SECRET-KEY-42");
        const QUrl url = route == QLatin1String("refused")
            ? QUrl(QStringLiteral("http://127.0.0.1:%1/x%2").arg(unused_loopback_port()).arg(query))
            : server.url(route + query);
        // The short limit is there for the /slow route, which never answers; the other routes fail
        // without waiting for it.
        const http::Result result = http::call(get(url, 300ms));

        QVERIFY(!result.ok());
        QVERIFY2(!result.error.contains(QLatin1String("SECRET")), qPrintable(result.error));
        QVERIFY2(!result.error.contains(QLatin1String("127.0.0.1")), qPrintable(result.error));
        QVERIFY2(!result.error.contains(url.path()), qPrintable(result.error));
    }

    void a_bad_address_fails_without_a_request()
    {
        // The text parses as a relative path without scheme or host, so there is no server to ask
        // and the status stays 0.
        const http::Result result = http::call(get(QUrl(QStringLiteral("not a url"))));
        QVERIFY(!result.ok());
        QCOMPARE(result.status, 0);
    }

    // --- what a hostile server sends is bounded ---

    void an_answer_over_the_limit_is_refused_as_it_arrives_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced length") << 200 << true;
        QTest::newRow("endless stream") << 200 << false;
        QTest::newRow("endless error page") << 500 << false;
    }

    void an_answer_over_the_limit_is_refused_as_it_arrives()
    {
        QFETCH(int, status);
        QFETCH(bool, announced);
        LoopbackServer server;
        // Far past the limit, and bounded all the same, so a call that reads on cannot run away.
        ScriptedReply big = endless_reply(qint64(128) * 1024 * 1024);
        big.status = status;
        // This row sends 3 MB against a 2 MB limit, and its length is known from the header before
        // the body arrives. The other rows have to be stopped by counting bytes as they come in.
        if (announced)
            big = answer(200, QByteArray(3 * 1024 * 1024, 'x'));   // with its Content-Length
        server.reply("GET", "/big", big);

        http::Request request = get(server.url(QStringLiteral("/big")), 20s);
        request.max_reply_bytes = 2 * http::megabyte;
        QElapsedTimer clock;
        clock.start();
        const http::Result result = http::call(request);

        // Being over the limit takes precedence over the HTTP status: the row with status 500 must
        // give this text too, not an HTTP 500 message built from a partial page.
        QVERIFY2(result.too_large, qPrintable(result.error + QStringLiteral(" after %1 ms").arg(clock.elapsed())));
        QCOMPARE(result.error, QStringLiteral("the server's answer is larger than 2 MB"));
        // What was read before the refusal is dropped, so a caller cannot mistake a cut-off answer
        // for a whole one.
        QVERIFY(result.body.isEmpty());
        QVERIFY(!result.timed_out);
        QVERIFY2(clock.elapsed() < 15000, "the call ran on past the limit");
    }

    // Against an endless answer written as fast as it is taken, the client reads no further ahead
    // than the limit and its read buffer (plus what the sockets hold) before it hangs up, whatever
    // the method and whether the body is collected or handed over: what the server managed to
    // write bounds what the client took in. (Qt starts a request that sends a body from a queued
    // call and did not pass the read buffer size on to its network thread, which then read such an
    // answer as fast as it came, all of it held in memory before the limit was ever checked.)
    void an_endless_answer_is_not_read_ahead_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("streamed");
        QTest::newRow("GET, collected") << QByteArray("GET") << false;
        QTest::newRow("POST, collected") << QByteArray("POST") << false;
        QTest::newRow("POST, handed over") << QByteArray("POST") << true;
        QTest::newRow("DELETE, handed over") << QByteArray("DELETE") << true;
    }
    void an_endless_answer_is_not_read_ahead()
    {
        QFETCH(QByteArray, method);
        QFETCH(bool, streamed);
        LoopbackServer server;
        const qint64 endless = qint64(512) * 1024 * 1024;
        server.reply(method, "/endless", endless_reply(endless, "text/event-stream"));
        http::Request request = get(server.url(QStringLiteral("/endless")), 60s);
        request.method = method;
        // Only the POST rows carry a body, so the table covers requests sent with and without one;
        // DELETE is streamed with an empty body.
        if (method == "POST")
            request.body = R"({"stream":true})";
        request.max_reply_bytes = 8 * http::megabyte;
        qint64 handed_over = 0;
        if (streamed)
            request.on_chunk = [&](const QByteArray &piece) { handed_over += piece.size(); };
        const http::Result result = http::call(request);
        QVERIFY2(result.too_large, qPrintable(result.error));
        // The server notices the hang-up some time after the call has returned. Waiting for it
        // first means that streamed_bytes() is read once the writing has ended.
        QTRY_COMPARE_WITH_TIMEOUT(server.client_hangups(), 1, 10000);
        // The callback must not receive bytes beyond the limit, even when the piece that crosses
        // it was already read. In the collected rows the count stays 0.
        QVERIFY(handed_over <= request.max_reply_bytes);
        const qint64 written = server.streamed_bytes();
        qInfo("the server wrote %lld MB before the client hung up", written / http::megabyte);
        // The bound is 8 MB for the limit plus 32 MB for the buffers on both sides, so 40 MB out
        // of the 512 MB on offer. A client that reads ahead freely would go far past it.
        QVERIFY2(written < request.max_reply_bytes + 32 * http::megabyte, qPrintable(QString::number(written)));
    }

    void an_answer_at_the_limit_arrives_whole()
    {
        LoopbackServer server;
        // Body and limit are both 131072 bytes. The limit is inclusive: an answer is refused when
        // it exceeds the limit, not when it reaches it.
        server.reply("GET", "/exact", endless_reply(2 * 64 * 1024));
        http::Request request = get(server.url(QStringLiteral("/exact")));
        request.max_reply_bytes = 2 * 64 * 1024;
        const http::Result result = http::call(request);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.body.size(), 2 * 64 * 1024);
    }

    void a_slow_drip_ends_at_the_deadline()
    {
        LoopbackServer server;
        // Each byte comes in time for the transfer time-out; only the whole-call deadline ends it.
        server.reply("GET", "/drip", dripping_reply("x", 100000, 50ms));
        QElapsedTimer clock;
        clock.start();
        const http::Result result = http::call(get(server.url(QStringLiteral("/drip")), 600ms));
        QVERIFY(result.timed_out);
        QCOMPARE(result.error, QStringLiteral("timed out after 600 ms"));
        QVERIFY(clock.elapsed() >= 500);
        QVERIFY2(clock.elapsed() < 5000, "the drip kept the call alive");
    }

    void redirects_stay_with_their_origin_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("same_origin");
        // A 307 or 308 keeps the method and body, so those rows use POST to check that both are
        // sent again. Clients commonly turn a POST into a GET on 302, so that row starts with GET.
        QTest::newRow("307 same origin is followed") << 307 << QByteArray("POST") << true;
        QTest::newRow("308 same origin is followed") << 308 << QByteArray("POST") << true;
        QTest::newRow("302 same origin is followed") << 302 << QByteArray("GET") << true;
        QTest::newRow("307 to another host") << 307 << QByteArray("POST") << false;
        QTest::newRow("308 to another host") << 308 << QByteArray("POST") << false;
        QTest::newRow("302 to another host") << 302 << QByteArray("GET") << false;
    }

    void redirects_stay_with_their_origin()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(bool, same_origin);
        LoopbackServer server;
        // A second loopback address gives a different host without leaving the machine. Not every
        // system has it configured, and then the port check below fails with a clear message.
        LoopbackServer elsewhere(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY2(elsewhere.port() != 0, "127.0.0.2 is not available");
        const LoopbackServer &target = same_origin ? server : elsewhere;
        server.reply(method, "/old", redirect_reply(status, target.url(QStringLiteral("/new?token=T-99"))));
        server.reply(method, "/new", answer(200, "moved here"));
        // Both servers script /new, so a redirect followed to the other host would succeed and be
        // noticed, rather than end in a 404 that looks like a refusal.
        elsewhere.reply(method, "/new", answer(200, "moved here"));

        http::Request request = get(server.url(QStringLiteral("/old")));
        request.method = method;
        request.headers = {{"x-goog-api-key", "KEY-123"}};
        if (method == "POST")
            request.body = "<password>p4ss</password>";
        const http::Result result = http::call(request);

        if (same_origin) {
            QVERIFY2(result.ok(), qPrintable(result.error));
            QCOMPARE(result.body, QByteArray("moved here"));
            // Qt may send the first request again on a fresh connection; what matters is that
            // the new address got the request with its key.
            const RecordedRequest last = server.requests().constLast();
            QCOMPARE(last.path, QByteArray("/new?token=T-99"));
            QCOMPARE(last.method, method);
            QCOMPARE(last.header("x-goog-api-key"), QByteArray("KEY-123"));
            if (method == "POST")
                QCOMPARE(last.body, request.body);
            QVERIFY(elsewhere.requests().isEmpty());
            return;
        }
        QVERIFY(!result.ok());
        QVERIFY(result.redirect_refused);
        // The text names scheme, host and port but leaves out the path and the token in its query.
        QCOMPARE(result.error,
                 QStringLiteral("the server redirected to another address: http://127.0.0.2:%1").arg(elsewhere.port()));
        // The other host must see nothing at all, because the request carries an API key and a
        // password in its body. The single request on the first server is the one that was
        // redirected.
        QVERIFY(elsewhere.requests().isEmpty());
        QCOMPARE(server.requests().size(), 1);
    }

    void redirect_refusals_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("refusal");
        // An empty refusal means that the redirect may be followed. Host names compare without
        // regard to case and a missing port counts as the scheme's default, so A.example:443
        // equals a.example under https.
        QTest::newRow("same origin") << "https://a.example/x" << "https://A.example:443/y?q" << QString();
        QTest::newRow("default port spelled out") << "http://a.example:80/x" << "http://a.example/y" << QString();
        QTest::newRow("another port") << "http://a.example/x" << "http://a.example:8080/y"
                                      << "the server redirected to another address: http://a.example:8080";
        QTest::newRow("another host, path and user hidden") << "https://a.example/x" << "https://u:pw@b.example/k?key=1"
                                                            << "the server redirected to another address: https://b.example:443";
        // Moving to https is refused as well: the origin is scheme, host and port together, and
        // both the scheme and the port (80 to 443) differ.
        QTest::newRow("http to https is another origin") << "http://a.example/x" << "https://a.example/x"
                                                         << "the server redirected to another address: https://a.example:443";
        // Going from https to http has its own wording, which wins over the general text even
        // though this is another origin too.
        QTest::newRow("downgrade") << "https://a.example/x" << "http://a.example/x"
                                   << "insecure redirect refused: the server redirected from https to http://a.example:80";
    }

    void redirect_refusals()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, refusal);
        QCOMPARE(http::redirect_refusal(QUrl(from), QUrl(to)), refusal);
    }

    void time_out_texts()
    {
        // A limit of a second or more is written in seconds, with a fraction where needed (1500 ms
        // becomes 1.5 s); 250 ms stays in milliseconds.
        QCOMPARE(http::describe_timeout(5s), QStringLiteral("timed out after 5 s"));
        QCOMPARE(http::describe_timeout(1500ms), QStringLiteral("timed out after 1.5 s"));
        QCOMPARE(http::describe_timeout(250ms), QStringLiteral("timed out after 250 ms"));
        QCOMPARE(http::describe_idle_timeout(60s), QStringLiteral("no data from the server for 60 s"));
    }

    // --- answers handed over as they arrive ---

    // Each piece reaches the callback when the server sends it, not when the answer ends.
    void pieces_reach_the_callback_as_they_arrive()
    {
        LoopbackServer server;
        ScriptedReply reply;
        // Each delay counts from the piece before it, so the pieces leave at about 0, 300 and 600
        // ms.
        reply.pieces = {{0ms, "one "}, {300ms, "two "}, {300ms, "three"}};
        server.reply("GET", "/stream", reply);
        http::Request request = get(server.url(QStringLiteral("/stream")));
        QElapsedTimer clock;
        clock.start();
        QByteArray joined;
        QList<qint64> arrivals;
        request.on_chunk = [&](const QByteArray &piece) {
            joined += piece;
            arrivals.append(clock.elapsed());
        };
        const http::Result result = http::call(request);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(joined, QByteArray("one two three"));
        // With a callback set, a successful answer is not kept a second time in the result, so a
        // long stream does not pile up in memory.
        QVERIFY(result.body.isEmpty());
        // More than three calls are allowed because the network may split a piece. The 450 ms
        // asked for below leaves 150 ms of slack on the 600 ms the server takes.
        QVERIFY(arrivals.size() >= 3);
        // The server spaced the pieces 600 ms apart in all; the first came well before the last.
        QVERIFY2(arrivals.last() - arrivals.first() >= 450, qPrintable(QString::number(arrivals.last() - arrivals.first())));
    }

    // An error answer is not handed over: its body makes the error text, as without a callback.
    void an_error_answer_is_collected_not_handed_over()
    {
        LoopbackServer server;
        ScriptedReply reply;
        reply.status = 500;
        // The JSON is split in the middle, so neither piece parses alone; the message can be found
        // only after both have been joined.
        reply.pieces = {{0ms, R"({"error":)"}, {50ms, R"({"message":"model crashed"}})"}};
        server.reply("GET", "/stream", reply);
        http::Request request = get(server.url(QStringLiteral("/stream")));
        int calls = 0;
        request.on_chunk = [&](const QByteArray &) { ++calls; };
        const http::Result result = http::call(request);
        QCOMPARE(calls, 0);
        QCOMPARE(result.error, QStringLiteral("HTTP 500: model crashed"));
    }

    // The idle time-out starts with the answer and ends a stream that stalls; data that keeps
    // coming, or a slow first piece, does not end it.
    void the_idle_time_out_data()
    {
        QTest::addColumn<QList<TimedPiece>>("pieces");
        QTest::addColumn<bool>("ends_idle");
        QTest::addColumn<QByteArray>("handed_over");
        QList<TimedPiece> steady;
        // Twelve pieces 100 ms apart take 1.2 s, three times the idle limit of 400 ms, while no
        // single gap reaches it. A timer that was not restarted by each piece would end this row.
        for (int i = 0; i < 12; ++i)
            steady.append({100ms, "x"});
        QTest::newRow("stalls after the first piece") << QList<TimedPiece>{{0ms, "a"}, {4000ms, "b"}} << true
                                                      << QByteArray("a");
        QTest::newRow("steady pieces") << steady << false << QByteArray(12, 'x');
        // The first piece takes 900 ms, more than twice the idle limit, and must still be
        // accepted.
        QTest::newRow("a slow first piece") << QList<TimedPiece>{{900ms, "a"}, {0ms, "b"}} << false << QByteArray("ab");
    }
    void the_idle_time_out()
    {
        QFETCH(QList<TimedPiece>, pieces);
        QFETCH(bool, ends_idle);
        QFETCH(QByteArray, handed_over);
        LoopbackServer server;
        ScriptedReply reply;
        reply.pieces = pieces;
        server.reply("GET", "/stream", reply);
        http::Request request = get(server.url(QStringLiteral("/stream")), 10s);
        request.idle_timeout = 400ms;
        QByteArray joined;
        request.on_chunk = [&](const QByteArray &piece) { joined += piece; };
        QElapsedTimer clock;
        clock.start();
        const http::Result result = http::call(request);
        // This holds for the stalled row too: the piece that came before the stall has already
        // been handed over and is not taken back.
        QCOMPARE(joined, handed_over);
        QCOMPARE(result.timed_out, ends_idle);
        if (ends_idle) {
            QCOMPARE(result.error, QStringLiteral("no data from the server for 400 ms"));
            // The second piece would come after 4 s, so ending below 3.5 s shows that the call did
            // not wait for it.
            QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
            QTRY_COMPARE_WITH_TIMEOUT(server.client_hangups(), 1, 5000);
        } else {
            QVERIFY2(result.ok(), qPrintable(result.error));
        }
    }

    // Cancelling and the size limit work on a streamed answer as on any other.
    void a_stream_is_cancelled_or_cut_at_the_limit_data()
    {
        QTest::addColumn<bool>("cancel_after_first");
        QTest::newRow("cancelled after the first piece") << true;
        QTest::newRow("more than the limit") << false;
    }
    void a_stream_is_cancelled_or_cut_at_the_limit()
    {
        QFETCH(bool, cancel_after_first);
        LoopbackServer server;
        ScriptedReply reply;
        // The first three pieces make 3000 bytes against a limit of 2500, so the third one crosses
        // it. The last piece, 20 s later, keeps the answer open, so that neither row can end
        // because the stream is complete.
        reply.pieces = {{0ms, QByteArray(1000, 'a')}, {100ms, QByteArray(1000, 'b')}, {100ms, QByteArray(1000, 'c')},
                        {20000ms, "never"}};
        server.reply("GET", "/stream", reply);
        http::Request request = get(server.url(QStringLiteral("/stream")), 30s);
        std::atomic_bool cancel{false};
        request.cancel = &cancel;
        request.max_reply_bytes = 2500;
        qint64 handed_over = 0;
        request.on_chunk = [&](const QByteArray &piece) {
            handed_over += piece.size();
            // The flag is set from inside the callback, while http::call is still running, so the
            // call has to look at it again after handing over a piece.
            if (cancel_after_first)
                cancel = true;
        };
        QElapsedTimer clock;
        clock.start();
        const http::Result result = http::call(request);
        QVERIFY2(clock.elapsed() < 10000, "the call waited for the stalled end");
        // Exactly one of the two flags may be set, so a caller can tell a stop it asked for from
        // an answer that was too long.
        QCOMPARE(result.cancelled, cancel_after_first);
        QCOMPARE(result.too_large, !cancel_after_first);
        QVERIFY(handed_over <= 2500);
        // Either way the first piece of 1000 bytes arrives before the call is stopped.
        QVERIFY(handed_over >= 1000);
        QTRY_COMPARE_WITH_TIMEOUT(server.client_hangups(), 1, 5000);
    }
};

// Starts the cases under a QCoreApplication, which gives timers and sockets an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestHttpCall)
#include "tst_http_call.moc"
