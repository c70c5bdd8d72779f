/*
 * Checks the Gemini client and the probes for model listing and connection check against a
 * scripted loopback server. Client tests call it directly and compare the result's error, cause
 * and data with the recorded requests; probe tests pass a target holding key, model and root, and
 * some also read the captured console. The shared key is looked for in paths, bodies and console
 * lines, where it must not turn up. Listing goes page by page, so several tests concern when it
 * stops.
 */
#include "ai/gemini_client.h"
#include "ai/probes.h"
#include "support/gemini_replies.h"
#include "support/loopback_server.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using ai_messages::Cause;
using namespace std::chrono_literals;

namespace {

// The connection check prints the key's length, and its test expects 17 characters, so a key of
// another length here breaks that line.
const QString secret_key = QStringLiteral("AIzaTEST-key-4711");

// Suits only keys and roots that create accepts, since the result is dereferenced unchecked;
// refused values are tested by calling create itself.
GeminiClient client_for(const LoopbackServer &server, const QString &key = secret_key)
{
    return *GeminiClient::create(key, server.url("/").toString());
}

// Builds no client, so a blank key or model passes through unchanged and it is the probe that has
// to deal with it.
probes::GeminiTarget target_for(const LoopbackServer &server, const QString &key = secret_key,
                                const QString &model = QStringLiteral("gemini-x"))
{
    return {true, key, model, server.url("/").toString()};
}

// The method part of each request ("countTokens", "generateContent", "models").
QStringList calls_of(const LoopbackServer &server)
{
    QStringList calls;
    for (const RecordedRequest &r : server.requests()) {
        // The query is cut off first, so a colon or slash inside it cannot be taken for the
        // method. "/v1beta/models/gemini-x:countTokens" then gives "countTokens", and
        // "/v1beta/models?..." has no colon left and gives "models".
        const QString path = QString::fromUtf8(r.path).section(QLatin1Char('?'), 0, 0);
        calls.append(path.contains(QLatin1Char(':')) ? path.section(QLatin1Char(':'), -1) : path.section('/', -1));
    }
    return calls;
}

const QList<QPair<QString, QString>> first_page = {{"gemini-b", "generateContent,countTokens"},
                                                   {"text-embedding", "embedContent"}};
// The second string gives the model's methods. The listing test expects "-" to be kept and an
// empty string to be dropped, so the two are not interchangeable.
const QList<QPair<QString, QString>> second_page = {{"gemini-a", "-"}, {"aqa", ""}, {"Gemini-C", "generateContent"}};

} // namespace

Q_DECLARE_METATYPE(ScriptedReply)
Q_DECLARE_METATYPE(ai_messages::Cause)

class TestGeminiClient : public QObject
{
    Q_OBJECT
private slots:
    // The model name reaches the path in either spelling and cannot leave its path segment;
    // the key travels in the header alone.
    void requests_and_model_names_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("bare") << "gemini-x" << QByteArray("/v1beta/models/gemini-x:countTokens");
        // Surrounding blanks and the "models/" prefix are both removed, so this row ends at the
        // same path as the bare name.
        QTest::newRow("with prefix, blanks") << " models/gemini-x " << QByteArray("/v1beta/models/gemini-x:countTokens");
        // Slash, question mark, equals sign and hash are percent-encoded, so the name stays one
        // path segment and can start neither a query nor a fragment. The dots stay as they are,
        // harmless once the slash after them is encoded.
        QTest::newRow("hostile") << "../x?key=1#y" << QByteArray("/v1beta/models/..%2Fx%3Fkey%3D1%23y:countTokens");
    }
    void requests_and_model_names()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, path);
        LoopbackServer server;
        // Answers whatever path arrives, so a badly built path shows up in the path comparison
        // below and not as a failed call.
        server.set_handler([](const RecordedRequest &) { return token_count(7); });
        const GeminiClient::TokenCount count = client_for(server).count_tokens(model, "接続テスト");
        QVERIFY2(count.ok(), qPrintable(count.error));
        QCOMPARE(count.total_tokens, 7);
        const RecordedRequest r = server.requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, path);
        QCOMPARE(r.header("x-goog-api-key"), secret_key.toUtf8());
        QVERIFY(!r.path.contains(secret_key.toUtf8()) && !r.body.contains(secret_key.toUtf8()));
        // The counting body has no role, unlike the generation body in the next test; comparing
        // the whole object pins that down.
        QVERIFY(Json::parse(r.body.toStdString()) == Json::parse(R"({"contents":[{"parts":[{"text":"接続テスト"}]}]})"));
    }

    // The body is compared as a whole, so a generation setting or a second content added to it
    // would fail here.
    void generate_sends_one_user_content_without_settings()
    {
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "generateContent"), gemini_answer({"こん", "にちは"}));
        const GeminiClient::Generation g = client_for(server).generate_content("models/gemini-x", "質問");
        QVERIFY2(g.ok(), qPrintable(g.error));
        // The client returns the parsed reply as it came, with the two parts still separate;
        // joining them is left to its user.
        QVERIFY(g.reply["candidates"][0]["content"]["parts"].size() == 2);
        const RecordedRequest r = server.requests().first();
        QCOMPARE(r.header("x-goog-api-key"), secret_key.toUtf8());
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(Json::parse(r.body.toStdString())
                == Json::parse(R"({"contents":[{"role":"user","parts":[{"text":"質問"}]}]})"));
    }

    // Each failure becomes one readable text built from the API's own error object.
    void failures_are_readable_data()
    {
        using C = ai_messages::Cause;
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("expected");
        // The cause is the value code can branch on, while the error is the text to show. Each row
        // fixes both, so that they cannot drift apart.
        QTest::addColumn<C>("cause");
        QTest::newRow("wrong key") << gemini_error(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key.")
                                   << "HTTP 400 INVALID_ARGUMENT: API key not valid. Please pass a valid API key."
                                   << C::key_refused;
        QTest::newRow("unknown model") << gemini_error(404, "NOT_FOUND", "models/nope is not found for API version v1beta")
                                       << "HTTP 404 NOT_FOUND: models/nope is not found for API version v1beta"
                                       << C::model_not_served;
        QTest::newRow("quota") << gemini_error(429, "RESOURCE_EXHAUSTED", "Quota exceeded")
                               << "HTTP 429 RESOURCE_EXHAUSTED: Quota exceeded" << C::quota;
        // Without an error object there is no status word to quote, so the plain body follows the
        // HTTP number directly.
        QTest::newRow("server error, plain body") << json_reply("backend unavailable", 503)
                                                  << "HTTP 503: backend unavailable" << C::server_failed;
        // The HTTP status is a success here, yet a reply that carries a block reason and no
        // candidates counts as a failure.
        QTest::newRow("blocked prompt") << json_reply(R"({"promptFeedback":{"blockReason":"SAFETY"}})")
                                        << "The prompt was blocked (SAFETY)" << C::prompt_blocked;
        QTest::newRow("not JSON") << json_reply("<html>") << "The server's reply is not JSON" << C::reply_unreadable;
        // Status and status word equal those of the "wrong key" row, so it is the message that
        // separates key_refused from request_refused. The mask is eight asterisks for a key of 17
        // characters, so it does not give away the length.
        QTest::newRow("key echoed back is masked")
            << gemini_error(400, "INVALID_ARGUMENT", "bad key " + secret_key)
            << "HTTP 400 INVALID_ARGUMENT: bad key ********" << C::request_refused;
        ScriptedReply silent;
        silent.never_answer = true;
        QTest::newRow("time-out") << silent << "timed out after 300 ms" << C::timed_out;
    }
    void failures_are_readable()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, expected);
        QFETCH(ai_messages::Cause, cause);
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "generateContent"), reply);
        // The expected text "timed out after 300 ms" repeats this limit, so the two have to change
        // together.
        const GeminiClient::Generation g = client_for(server).generate_content("gemini-x", "q", 300ms);
        QCOMPARE(g.error, expected);
        QCOMPARE(g.cause, cause);
    }

    // Each row has one bad value beside an acceptable one, so the refusal can be traced to the key
    // or to the root.
    void unsendable_key_or_root_is_refused_before_sending_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("root");
        QTest::newRow("blank key") << "   " << "http://127.0.0.1:1";
        // A line break inside a header value would start a second header, so such a key has to be
        // refused as a whole.
        QTest::newRow("line break in key") << "AIza\r\nX-Evil: 1" << "http://127.0.0.1:1";
        QTest::newRow("not http") << "AIza" << "file:///etc";
    }
    void unsendable_key_or_root_is_refused_before_sending()
    {
        QFETCH(QString, key);
        QFETCH(QString, root);
        QString error;
        QVERIFY(!GeminiClient::create(key, root, &error));
        QVERIFY(!error.isEmpty());
        // The error must not quote the key. Only the line-break row contains this word, so that
        // row is the one this check bites on.
        QVERIFY(!error.contains("Evil"));
    }

    // Pages are followed by their token; embedding-only models are left out, models that report
    // no methods are kept, names lose "models/" and are sorted.
    void listing_follows_pages_and_filters()
    {
        LoopbackServer server;
        server.set_handler([](const RecordedRequest &r) {
            // The token "page+2" has to come back as page%2B2, because a bare plus in a query can
            // be read as a space. Sent unencoded, it would miss this test and the first page would
            // be served again.
            return r.path.contains("pageToken=page%2B2") ? models_page(second_page) : models_page(first_page, "page+2");
        });
        // Of five models three remain: the one offering only embedContent and the one with the
        // empty method list are dropped. "Gemini-C" leads because the order is case-sensitive and
        // capitals sort before small letters.
        QCOMPARE(probes::gemini_models(target_for(server)), (QStringList{"Gemini-C", "gemini-a", "gemini-b"}));
        const QList<RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[0].path.startsWith("/v1beta/models?") && !requests[0].path.contains("pageToken"));
        for (const RecordedRequest &r : requests) {
            QCOMPARE(r.method, QByteArray("GET"));
            QCOMPARE(r.header("x-goog-api-key"), secret_key.toUtf8());
            QVERIFY(!r.path.contains(secret_key.toUtf8()));
        }
    }

    // A host that keeps handing out new page tokens: slowly, the whole listing ends at its one
    // deadline (not pages times a per-page time-out); quickly, at the page cap.
    void a_listing_that_goes_on_is_cut_off_data()
    {
        QTest::addColumn<int>("page_delay_ms");
        QTest::addColumn<int>("deadline_ms");
        QTest::addColumn<QString>("error");
        QTest::addColumn<Cause>("cause");
        // Every page takes 300 ms, well inside the 1200 ms, so a time-out applied page by page
        // would not fire. The expected text comes from describe_timeout, so it follows that
        // function's wording.
        QTest::newRow("slow pages") << 300 << 1200 << http::describe_timeout(1200ms) << Cause::timed_out;
        // Pages without delay leave the 30 seconds far from used up, so the page cap is what has
        // to end this listing.
        QTest::newRow("fast pages") << 0 << 30000 << QStringLiteral("The model list does not end")
                                    << Cause::reply_unreadable;
    }
    void a_listing_that_goes_on_is_cut_off()
    {
        QFETCH(int, page_delay_ms);
        QFETCH(int, deadline_ms);
        QFETCH(QString, error);
        QFETCH(Cause, cause);
        LoopbackServer server;
        // Captured by value in the handler, so the counter lives as long as either holder. Being
        // atomic, it does not matter which thread the handler runs in.
        auto served = std::make_shared<std::atomic_int>(0);
        server.set_handler([served, page_delay_ms](const RecordedRequest &) {
            // Numbering gives each page a fresh token (token-1, token-2 and so on), which keeps
            // the cut-off for repeated tokens from ending the listing first.
            const int n = ++*served;
            ScriptedReply page = models_page({{QStringLiteral("gemini-p%1").arg(n), "generateContent"}},
                                             QStringLiteral("token-%1").arg(n));
            page.delay = std::chrono::milliseconds(page_delay_ms);
            return page;
        });
        const GeminiClient client = *GeminiClient::create(secret_key, server.url("/").toString());
        QElapsedTimer took;
        took.start();
        const GeminiClient::Models listing = client.list_models(std::chrono::milliseconds(deadline_ms));
        const qint64 elapsed = took.elapsed();

        QCOMPARE(listing.error, error);
        QCOMPARE(listing.cause, cause);
        // A listing that was cut off returns no models, not the pages collected so far, so a
        // caller cannot mistake a part for the whole.
        QVERIFY(listing.models.isEmpty());
        const int pages = int(server.requests().size());
        QVERIFY2(pages <= ai::gemini_max_model_pages, qPrintable(QString::number(pages)));
        // For the slow row the bound is 1200 / 300 + 2 = 6, so at most 5 pages: the four that fit
        // and one under way at the deadline. The fast row has to reach the cap exactly.
        if (page_delay_ms > 0)
            QVERIFY2(pages < deadline_ms / page_delay_ms + 2, qPrintable(QString::number(pages)));
        else
            QCOMPARE(pages, ai::gemini_max_model_pages);
        // The elapsed time is only logged; no check rests on it.
        qInfo("%d pages, listing ended after %lld ms", pages, elapsed);
    }

    void listing_edge_cases_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QStringList>("names");
        // The fallback is a fixed list in its own order, unlike a fetched listing, which is
        // sorted: here "gemini-2.5-pro" stands before "gemini-2.5-flash-lite".
        QTest::newRow("failure gives the fallback in its order")
            << gemini_error(400, "INVALID_ARGUMENT", "API key not valid")
            << QStringList{"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.5-flash-lite", "gemini-2.0-flash"};
        // An empty object is a successful listing without models, so the result is empty and the
        // fallback stays out.
        QTest::newRow("empty listing") << json_reply("{}") << QStringList{};
        // The second page hands out "again" once more, which ends the listing after two requests.
        // It counts as a failure, so gemini-z is lost and the fallback is returned.
        QTest::newRow("a page token that repeats is cut off")
            << models_page({{"gemini-z", "generateContent"}}, "again")
            << QStringList{"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.5-flash-lite", "gemini-2.0-flash"};
    }
    void listing_edge_cases()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QStringList, names);
        LoopbackServer server;
        // Registered without a query, this reply also serves the requests that carry one, the
        // follow-up with a page token included.
        server.reply("GET", "/v1beta/models", reply);
        QCOMPARE(probes::gemini_models(target_for(server)), names);
        QVERIFY(server.requests().size() <= 2);
    }

    // The check's order: count tokens, else generate, else list (a valid key whose model did not
    // answer); it fails only when all three fail, with the generation's failure.
    void connection_check_order_data()
    {
        QTest::addColumn<int>("count_status");
        QTest::addColumn<int>("generate_status");
        QTest::addColumn<int>("list_status");
        QTest::addColumn<bool>("verified");
        // The calls expected, in order. All three replies are scripted in every row, so a call too
        // many would be answered and show up only in this list.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("last_line");
        QTest::addColumn<QString>("replacement");
        QTest::newRow("count answers") << 200 << 200 << 200 << true << QStringList{"countTokens"}
                                       << "[Gemini] 接続確認に成功しました。" << "";
        QTest::newRow("generate after a failed count")
            << 500 << 200 << 200 << true << QStringList{"countTokens", "generateContent"}
            << "[Gemini] 接続確認に成功しました。" << "";
        // Verified although both model calls failed, because the listing proves the key. The model
        // from that listing is then offered as the replacement.
        QTest::newRow("wrong model, valid key: the listed model replaces it")
            << 404 << 404 << 200 << true << QStringList{"countTokens", "generateContent", "models"}
            << "[Gemini] 接続確認に成功しました。" << "gemini-y";
        // The last line quotes "generate refused", so the generation's failure is reported even
        // though the listing failed after it.
        QTest::newRow("wrong key") << 400 << 400 << 400 << false
                                   << QStringList{"countTokens", "generateContent", "models"}
                                   << "[Gemini] 接続確認に失敗しました: HTTP 400 INVALID_ARGUMENT: generate refused" << "";
    }
    void connection_check_order()
    {
        QFETCH(int, count_status);
        QFETCH(int, generate_status);
        QFETCH(int, list_status);
        QFETCH(bool, verified);
        QFETCH(QStringList, calls);
        QFETCH(QString, last_line);
        QFETCH(QString, replacement);
        LoopbackServer server;
        // Passes the good reply through for 200 and otherwise builds an error whose message starts
        // with the call's name, which shows whose failure was reported. Only 404 gets NOT_FOUND; a
        // 500 carries INVALID_ARGUMENT too.
        const auto status_reply = [](int status, ScriptedReply ok, const char *what) {
            return status == 200 ? ok
                                 : gemini_error(status, status == 404 ? "NOT_FOUND" : "INVALID_ARGUMENT",
                                                QString::fromLatin1(what) + " refused");
        };
        server.reply("POST", gemini_path("gemini-x", "countTokens"), status_reply(count_status, token_count(), "count"));
        server.reply("POST", gemini_path("gemini-x", "generateContent"),
                     status_reply(generate_status, gemini_answer({"ok"}), "generate"));
        server.reply("GET", "/v1beta/models", status_reply(list_status, models_page({{"gemini-y", "-"}}), "list"));
        // Has to exist before the check runs, since the lines it prints are read from here.
        ConsoleCapture console;
        const probes::GeminiCheck check = probes::gemini_check(target_for(server));
        QCOMPARE(check.verified, verified);
        QCOMPARE(check.replacement_model, replacement);
        QCOMPARE(calls_of(server), calls);
        const QStringList lines = console.lines();
        QCOMPARE(lines.last(), last_line);
        QVERIFY(lines.contains("[Gemini] 接続確認: モデル 'gemini-x', APIキー 17 文字"));
        const bool warned = lines.contains("[Gemini] 警告: APIキーは有効ですが、モデル 'gemini-x' へのアクセスに失敗しました。")
            && lines.contains("[Gemini] モデル名が正しいか確認してください。");
        // The warning belongs to one case alone: three calls and still verified. The "wrong key"
        // row also makes three calls but is not verified, so there the warning must be absent.
        QCOMPARE(warned, calls.size() == 3 && verified);
        for (const QString &line : lines)
            QVERIFY2(!line.contains(secret_key), qPrintable(line));
    }

    // A key or model of blanks counts as missing: nothing is sent.
    void blanks_send_nothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::newRow("blank key") << " \t " << "gemini-x";
        QTest::newRow("blank model") << "AIza" << "   ";
    }
    void blanks_send_nothing()
    {
        QFETCH(QString, key);
        QFETCH(QString, model);
        LoopbackServer server;
        ConsoleCapture console;
        QVERIFY(!probes::gemini_connection(target_for(server, key, model)));
        QVERIFY(console.contains("[Gemini] APIキーまたはモデル名が未設定です。"));
        // Listing needs a key but no model, so it is tried for the blank key only; with the blank
        // model it would send a request and break the last check. The result is an empty list, not
        // the fallback.
        if (key.trimmed().isEmpty())
            QVERIFY(probes::gemini_models(target_for(server, key, model)).isEmpty());
        QVERIFY(server.requests().isEmpty());
    }
};

// Runs the private slots in turn; a slot whose name ends in _data fills the table for its
// namesake, which then runs once per row.
QTEST_MAIN(TestGeminiClient)
#include "tst_gemini_client.moc"
