// Both AI providers against servers that misbehave on purpose: replies nested past any sane
// depth, answers without end, redirects to another host. Nothing may crash, hold unbounded
// memory or send the key elsewhere.
#include "ai/chat_completions_client.h"
#include "ai/gemini_client.h"
#include "ai/probes.h"
#include "ai/workers.h"
#include "support/chat_replies.h"
#include "support/gemini_replies.h"
#include "support/hostile_replies.h"
#include "support/loopback_server.h"
#include "support/test_env.h"
#include "support/waits.h"

#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A made-up key of 20 characters. The tests look for the whole of it in captured console output
// and for its first six characters in streamed pieces, so a shorter value would weaken those
// checks.
const QString secret_key = QStringLiteral("AIzaHOSTILE-key-0815");
// The workers' outcome text is matched against this as a suffix, since they may put words of their
// own in front; count_tokens is expected to return exactly this.
const QString deep_error = QStringLiteral("The server's reply is nested too deeply");

// Deep enough that reading, copying or writing it one call per level ends the process.
constexpr int hostile_depth = 100000;

// What a worker ended with: kind is "finished", "error", "cancelled" or "hung", and text is what
// the signal carried. Both stay empty if the thread ends without any of the three signals, which
// fails every comparison of kind.
struct Outcome
{
    QString kind;
    QString text;
};

// Runs a worker to its one outcome; "hung" when its thread does not end in time.
Outcome run_to_end(std::unique_ptr<AiWorker> worker)
{
    Outcome outcome;
    // The worker object is the context of these connections, and it belongs to the thread that
    // created it, not to the one it runs. The lambdas therefore run here, through the event queue,
    // and outcome needs no lock.
    QObject::connect(worker.get(), &AiWorker::finished, worker.get(), [&](const QString &t) { outcome = {"finished", t}; });
    QObject::connect(worker.get(), &AiWorker::error, worker.get(), [&](const QString &t) { outcome = {"error", t}; });
    QObject::connect(worker.get(), &AiWorker::cancelled, worker.get(), [&] { outcome = {"cancelled", {}}; });
    worker->start();
    if (!wait_for_thread(worker.get(), 60000)) {
        worker.release();  // still running: leaking it beats destroying a running thread
        return {"hung", {}};
    }
    // Without this the thread could have ended while its last signal still waits in the queue, and
    // the outcome would come back empty.
    QCoreApplication::processEvents();  // the queued outcome
    return outcome;
}

// Returns the base type, as gemini_worker does, so that a test can pick either provider in one
// conditional expression and hand it to run_to_end.
std::unique_ptr<AiWorker> chat_worker(const LoopbackServer &server)
{
    auto worker = std::make_unique<AIProcessingThread>(
        *ChatCompletionsClient::create(server.url("/v1").toString(), "lm-studio"), "m", "q");
    worker->request_timeout = 60s;
    return worker;
}

std::unique_ptr<AiWorker> gemini_worker(const LoopbackServer &server)
{
    auto worker = std::make_unique<GeminiProcessingThread>(secret_key, "gemini-x", "q");
    // The root and the timeout are set before run_to_end starts the thread, so the request goes to
    // the loopback server and not to the real service.
    worker->api_root = server.url("/").toString();
    worker->request_timeout = 60s;
    return worker;
}

// Reads one number from a "name: value kB" line. The field must include its colon: for "VmRSS:
// 51200 kB" the text after the field is trimmed to "51200 kB", split at the space, and 51200 is
// returned. A file that cannot be opened or a field that is not there gives -1.
qint64 status_kilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The peak resident memory while `run` ran, above what the process held before; -1 where the
// system cannot tell.
template <typename F>
qint64 peak_growth_mb(F run)
{
    // On Linux, writing 5 here resets the peak resident size (VmHWM) to the current one. Without
    // that, the peak of an earlier test row would be counted for this one.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    const bool can_measure = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
    // QFile buffers what it writes, so closing is what hands the byte to the kernel. It has to
    // happen before the starting value is read and before the call under test.
    reset.close();
    const qint64 before = status_kilobytes("VmRSS:");
    // Runs even where nothing can be measured, because the caller relies on its side effects, not
    // just on the number.
    run();
    const qint64 peak = status_kilobytes("VmHWM:");
    if (!can_measure || before < 0 || peak < 0)
        return -1;
    // Kilobytes to whole megabytes, rounded towards zero: a start of 51200 and a peak of 83968
    // give 32768 / 1024 = 32.
    return (peak - before) / 1024;
}

} // namespace

// Qt Test runs the private slots: initTestCase first, wherever it stands in the class, then each
// test once per row of the function with the same name and the suffix _data. Trust in the test
// certificate is therefore settled before any test makes a request.
class TestHostileAiServers : public QObject
{
    Q_OBJECT
private slots:
    void nested_answers_are_errors_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("chat, arrays") << "chat" << nested_json(hostile_depth);
        // The opening and closing text are repeated per level, so the nesting runs through the
        // very member a chat reply is read from: {"choices":{"choices": and so on.
        QTest::newRow("chat, objects") << "chat" << nested_json(hostile_depth, R"({"choices":)", "}");
        QTest::newRow("gemini, arrays") << "gemini" << nested_json(hostile_depth);
        QTest::newRow("gemini, objects") << "gemini" << nested_json(hostile_depth, R"({"a":)", "}");
        // The text "x" could be taken from this reply by a reader that looks only at candidates.
        // The row expects the reply to be refused as a whole, because the depth sits in a member
        // the answer does not need.
        QTest::newRow("gemini, deep inside a valid answer")
            << "gemini" << R"({"candidates":[{"content":{"parts":[{"text":"x"}]}}],"x":)" + nested_json(hostile_depth) + "}";
    }

    void nested_answers_are_errors()
    {
        QFETCH(QString, provider);
        QFETCH(QByteArray, body);
        LoopbackServer server;
        const bool chat = provider == QLatin1String("chat");
        // Just the route of the chosen provider is scripted. The Gemini worker is not set to
        // stream here, so it asks for generateContent.
        server.reply("POST", chat ? QByteArray("/v1/chat/completions") : gemini_path("gemini-x", "generateContent"),
                     json_reply(body));

        const Outcome outcome = run_to_end(chat ? chat_worker(server) : gemini_worker(server));

        QCOMPARE(outcome.kind, QStringLiteral("error"));
        QVERIFY2(outcome.text.endsWith(deep_error), qPrintable(outcome.text));
    }

    // The start-up check and the settings dialogs read model lists the same way.
    void nested_model_lists_are_errors()
    {
        LoopbackServer server;
        server.reply("GET", "/v1/models", json_reply(nested_json(hostile_depth, R"({"data":)", "}")));
        server.reply("GET", "/v1beta/models", json_reply(nested_json(hostile_depth, R"({"models":)", "}")));
        server.reply("POST", gemini_path("gemini-x", "countTokens"), json_reply(nested_json(hostile_depth)));
        // Must exist before the probes run: they return only false or the fallback list, and the
        // reason for the failure shows on the console alone.
        ConsoleCapture captured;

        QVERIFY(!probes::lm_studio_available(true, server.url("/v1").toString()));
        // A list that cannot be read is not an empty list: the caller gets the built-in models, so
        // there is still something to choose from.
        QCOMPARE(probes::gemini_models({true, secret_key, "gemini-x", server.url("/").toString()}),
                 ai::gemini_fallback_models);
        const GeminiClient::TokenCount count =
            GeminiClient::create(secret_key, server.url("/").toString())->count_tokens("gemini-x", "q");
        QCOMPARE(count.error, deep_error);

        QVERIFY(captured.contains(QStringLiteral("[AI] LM Studio not available: ") + deep_error));
        QVERIFY(captured.contains(QStringLiteral("[Gemini] モデル一覧の取得に失敗しました: ") + deep_error));
        // This parser is handed the bytes directly, without a server or a client in between, so it
        // has to hold against the depth by itself. It reports no error, just an empty list.
        const auto fallback = chat_completions::parse_fallback_models(nested_json(hostile_depth));
        QVERIFY(fallback.isEmpty());
    }

    void endless_answers_stop_at_their_limit_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        // The limit depends on the kind of call, not on the provider: 32 MB for answers, 8 MB for
        // model lists, 1 MB for a token count. The endless reply of 128 MB is four times the
        // largest of them.
        QTest::newRow("chat answer") << "chat" << "the server's answer is larger than 32 MB";
        QTest::newRow("gemini answer") << "gemini" << "the server's answer is larger than 32 MB";
        QTest::newRow("local model list") << "models" << "the server's answer is larger than 8 MB";
        QTest::newRow("gemini model list") << "gemini models" << "the server's answer is larger than 8 MB";
        QTest::newRow("gemini token count") << "count" << "the server's answer is larger than 1 MB";
    }

    void endless_answers_stop_at_their_limit()
    {
        QFETCH(QString, call);
        QFETCH(QString, error);
        LoopbackServer server;
        // Bounded only so that a client without a limit would still end, holding all of it.
        const ScriptedReply endless = endless_reply(qint64(128) * 1024 * 1024);
        // Every route gets the same reply; the row decides only which client call is made below.
        server.reply("POST", "/v1/chat/completions", endless);
        server.reply("GET", "/v1/models", endless);
        server.reply("POST", gemini_path("gemini-x", "generateContent"), endless);
        server.reply("POST", gemini_path("gemini-x", "countTokens"), endless);
        server.reply("GET", "/v1beta/models", endless);
        const GeminiClient gemini = *GeminiClient::create(secret_key, server.url("/").toString());

        QString seen;
        // Wraps the call alone, so that the servers and clients set up above count as memory held
        // before and not as growth.
        const qint64 growth = peak_growth_mb([&] {
            if (call == QLatin1String("chat") || call == QLatin1String("gemini")) {
                const Outcome outcome = run_to_end(call == QLatin1String("chat") ? chat_worker(server) : gemini_worker(server));
                // Kind and text are joined so that one string serves both sorts of call: a worker
                // gives "error ..." while the direct calls give the bare error text. The kind is
                // checked separately below.
                seen = outcome.kind + QLatin1Char(' ') + outcome.text;
            } else if (call == QLatin1String("models")) {
                seen = ChatCompletionsClient::create(server.url("/v1").toString(), "lm-studio")->list_models(60s).error;
            } else if (call == QLatin1String("gemini models")) {
                seen = gemini.list_models(60s).error;
            } else {
                seen = gemini.count_tokens("gemini-x", "q", 60s).error;
            }
        });

        QVERIFY2(seen.endsWith(error), qPrintable(seen));
        if (call == QLatin1String("chat") || call == QLatin1String("gemini"))
            QVERIFY2(seen.startsWith(QStringLiteral("error ")), qPrintable(seen));
        // Reported, not asserted: Qt's HTTP thread reads a chunked body ahead for as long as a
        // server this fast keeps sending, whatever the call has already refused.
        qInfo("peak memory growth while a 128 MB answer was refused: %lld MB", growth);
    }

    // Every call of the Gemini client carries the key in a header; a redirect to another host
    // would hand it over.
    void a_redirect_to_another_host_keeps_the_key_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        // 307 and 308 tell a client to repeat the POST with its method and body, so a client that
        // follows them would send the whole request again. The model list is a GET, for which a
        // plain 302 is enough.
        QTest::newRow("generate, 307") << "generate" << 307;
        QTest::newRow("generate, 308") << "generate" << 308;
        QTest::newRow("count tokens, 307") << "count" << 307;
        QTest::newRow("model list, 302") << "models" << 302;
    }

    void a_redirect_to_another_host_keeps_the_key()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        LoopbackServer server;
        LoopbackServer elsewhere(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY2(elsewhere.port() != 0, "127.0.0.2 is not available");
        for (const char *method : {"generateContent", "countTokens"}) {
            server.reply("POST", gemini_path("gemini-x", method),
                         redirect_reply(status, elsewhere.url(QString::fromUtf8(gemini_path("gemini-x", method)))));
            // The other host would answer properly, so a client that followed the redirect would
            // not be stopped by a missing route. What the answer holds hardly matters: the same
            // token count serves for generateContent, as the test looks at whether a request
            // arrived.
            elsewhere.reply("POST", gemini_path("gemini-x", method), token_count(3));
        }
        server.reply("GET", "/v1beta/models", redirect_reply(status, elsewhere.url("/v1beta/models")));
        // Had this list been fetched, "gemini-b" would come back in place of the fallback models,
        // so following the redirect shows in the result as well as in the request log.
        elsewhere.reply("GET", "/v1beta/models", models_page({{"gemini-b", "generateContent"}}));
        ConsoleCapture captured;

        QString error;
        if (call == QLatin1String("generate")) {
            const Outcome outcome = run_to_end(gemini_worker(server));
            QCOMPARE(outcome.kind, QStringLiteral("error"));
            error = outcome.text;
        } else if (call == QLatin1String("count")) {
            QVERIFY(probes::gemini_connection({true, secret_key, "gemini-x", server.url("/").toString()}) == false);
            // The probe returns only a bool, so the refusal has to be read from the console; a
            // worker carries it in its outcome.
            error = captured.lines().join('\n');
        } else {
            QCOMPARE(probes::gemini_models({true, secret_key, "gemini-x", server.url("/").toString()}),
                     ai::gemini_fallback_models);
            error = captured.lines().join('\n');
        }

        // The real check: no request at all may reach the second host, not even one without the
        // key.
        QVERIFY2(elsewhere.requests().isEmpty(), "the other host was contacted");
        QVERIFY2(error.contains(QStringLiteral("the server redirected to another address: http://127.0.0.2:%1")
                                    .arg(elsewhere.port())),
                 qPrintable(error));
        QVERIFY(!captured.lines().join('\n').contains(secret_key));
    }

    // Two self-signed identities: one the process trusts (an https server that behaves as TLS
    // expects), one it never does. Trust is set before the first TLS call of the process.
    void initTestCase()
    {
        const QDir dir(certs_.path());
        // If a directory or an identity cannot be made, the optional stays empty and the tests
        // that need it skip themselves.
        if (dir.mkpath(QStringLiteral("untrusted")) && dir.mkpath(QStringLiteral("trusted"))) {
            untrusted_ = make_self_signed_identity(dir.filePath(QStringLiteral("untrusted")));
            trusted_ = make_self_signed_identity(dir.filePath(QStringLiteral("trusted")));
        }
        if (trusted_) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            // A self-signed certificate is its own issuer, so adding it as an authority is enough
            // to trust it. The untrusted one is left out on purpose; adding it too would turn the
            // certificate rows into successful connections.
            config.addCaCertificate(trusted_->certificate);
            QSslConfiguration::setDefaultConfiguration(config);
        }
    }

    // An https server whose certificate is not trusted, and one that sends the request on to
    // plain http: nothing goes further, and the writer is told which of the two happened, with
    // Qt's reason or the refused origin (never its path or query) on the detail line.
    void refused_connections_say_why_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("refusal");
        for (const char *provider : {"chat", "gemini"}) {
            QTest::addRow("%s, untrusted certificate", provider) << provider << "certificate";
            QTest::addRow("%s, https to http", provider) << provider << "insecure redirect";
        }
    }
    void refused_connections_say_why()
    {
        QFETCH(QString, provider);
        QFETCH(QString, refusal);
        if (!untrusted_ || !trusted_)
            QSKIP("the openssl command could not make a certificate");
        const bool chat = provider == QLatin1String("chat");
        const bool certificate = refusal == QLatin1String("certificate");
        // The redirect rows need the trusted identity: the handshake must succeed before there is
        // a reply to redirect with. The certificate rows must fail earlier, at the handshake.
        LoopbackServer server(QHostAddress::LocalHost, certificate ? *untrusted_ : *trusted_);
        LoopbackServer plain;
        const QByteArray path = chat ? QByteArray("/v1/chat/completions") : gemini_path("gemini-x", "generateContent");
        if (certificate)
            server.reply("POST", path, answer("never read"));
        else
            server.reply("POST", path, redirect_reply(307, plain.url(QString::fromUtf8(path) + "?token=t0p")));
        // Answers any path, so a client that went on to plain http would come back with "finished"
        // and fail the check of the kind.
        plain.set_handler([](const RecordedRequest &) { return answer("plain text reached"); });
        ConsoleCapture captured;

        const Outcome outcome = run_to_end(chat ? chat_worker(server) : gemini_worker(server));

        QCOMPARE(outcome.kind, QStringLiteral("error"));
        const QStringList lines = outcome.text.split(QLatin1Char('\n'));
        // The first line is the message for the writer, the second the technical detail; the
        // checks below rely on this split.
        QCOMPARE(lines.size(), 2);
        const QString who = chat ? QStringLiteral("LM Studio (127.0.0.1:%1) ").arg(server.port())
                                 : QStringLiteral("Gemini API");
        if (certificate) {
            QVERIFY2(lines[0].startsWith(who + QStringLiteral("のサーバー証明書は信頼できません。")), qPrintable(lines[0]));
            QVERIFY2(lines[1].startsWith(QStringLiteral("the server's certificate is not trusted: ")), qPrintable(lines[1]));
            QVERIFY2(lines[1].contains(QStringLiteral("self-signed")), qPrintable(lines[1]));
            // The message must not send the writer looking for a wrong API key when the
            // certificate is the cause.
            QVERIFY2(!lines[0].contains(QStringLiteral("APIキー")), qPrintable(lines[0]));
        } else {
            QVERIFY2(lines[0].startsWith(QStringLiteral("安全でないリダイレクトを拒否しました。")), qPrintable(lines[0]));
            // Compared in full, so the origin has to end at the port: neither the path nor
            // "?token=t0p" may follow.
            QCOMPARE(lines[1], QStringLiteral("insecure redirect refused: the server redirected from https to http://127.0.0.1:%1")
                                   .arg(plain.port()));
            QVERIFY(!outcome.text.contains(QStringLiteral("token")));
            // Exactly one request shows that the handshake went through and the redirect was
            // really received, and that the call was not tried again.
            QCOMPARE(server.requests().size(), 1);
        }
        QVERIFY2(plain.requests().isEmpty(), "the request went on in plain text");
        QVERIFY(!captured.lines().join('\n').contains(secret_key));
    }

    // The Gemini connection check (the settings dialog's OK) ends on the same cause, so its box
    // talks about the certificate, not about the key or the model.
    void the_gemini_check_names_an_untrusted_certificate()
    {
        if (!untrusted_)
            QSKIP("the openssl command could not make a certificate");
        LoopbackServer server(QHostAddress::LocalHost, *untrusted_);
        const probes::GeminiCheck check = probes::gemini_check({true, secret_key, "gemini-x", server.url("/").toString()});
        QVERIFY(!check.verified);
        QCOMPARE(check.cause, ai_messages::Cause::certificate_untrusted);
        QVERIFY2(check.detail.contains(QStringLiteral("self-signed")), qPrintable(check.detail));
        // The handshake fails before any HTTP is sent, so the server sees no request and with it
        // no key header.
        QVERIFY(server.requests().isEmpty());
    }

    void an_echoed_key_never_shows()
    {
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "generateContent"),
                     gemini_answer({QStringLiteral("your key is %1, keep it safe").arg(secret_key)}));
        const Outcome outcome = run_to_end(gemini_worker(server));
        QCOMPARE(outcome.kind, QStringLiteral("finished"));
        QCOMPARE(outcome.text, QStringLiteral("your key is ********, keep it safe"));
    }

    // Streamed, the key comes token by token: no piece the dialog is handed shows it either.
    void an_echoed_key_never_shows_in_a_stream()
    {
        LoopbackServer server;
        QStringList tokens{"your key is "};
        // Cuts the 20 characters into seven tokens: "AIz", "aHO", "STI", "LE-", "key", "-08" and
        // "15". No token holds the key, so masking them one at a time would find nothing.
        for (qsizetype i = 0; i < secret_key.size(); i += 3)
            tokens.append(secret_key.mid(i, 3));
        tokens.append(", keep it safe");
        server.reply("POST", gemini_path("gemini-x", "streamGenerateContent"), gemini_streamed(tokens, 5ms));
        auto worker = gemini_worker(server);
        worker->streaming = true;
        QStringList pieces;
        // Connected before run_to_end starts the worker, so no early piece is missed. The pieces
        // arrive through the same queue as the outcome, in the order they were emitted.
        QObject::connect(worker.get(), &AiWorker::partial, worker.get(), [&](const QString &t) { pieces.append(t); });
        const Outcome outcome = run_to_end(std::move(worker));
        QCOMPARE(outcome.kind, QStringLiteral("finished"));
        QCOMPARE(outcome.text, QStringLiteral("your key is ********, keep it safe"));
        // Also catches a fragment too short for the check below: a lone "AIz" handed out early
        // would make the joined pieces differ from the masked text.
        QCOMPARE(pieces.join(QString()), outcome.text);
        // Guards against passing by holding everything back until the end, which would no longer
        // be streaming.
        QVERIFY(pieces.size() > 1);
        for (const QString &piece : pieces)
            QVERIFY2(!piece.contains(secret_key.left(6)), qPrintable(piece));
        QCOMPARE(server.requests().first().path, gemini_path("gemini-x", "streamGenerateContent") + "?alt=sse");
    }
private:
    // Lives as long as the test object, so the directories given to the two identities stay until
    // the last test has run; its destructor removes them.
    QTemporaryDir certs_;
    std::optional<TlsIdentity> untrusted_;
    std::optional<TlsIdentity> trusted_;
};

// Creates a QCoreApplication without a GUI, which is enough for the queued signals. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHostileAiServers)
#include "tst_hostile_ai_servers.moc"
