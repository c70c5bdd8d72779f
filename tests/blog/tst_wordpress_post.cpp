// The post command against a loopback XML-RPC server of the test's own: what it sends, in which
// order, and how every failure shape reaches the user without the password.
#include "app/penwick.h"
#include "blog/wordpress_auto.h"
#include "blog/xmlrpc.h"
#include "blog/xmlrpc_client.h"
#include "editor/drag_drop_text_edit.h"
#include "support/blog_post.h"
#include "support/hostile_replies.h"
#include "support/loopback_server.h"
#include "support/test_env.h"

#include <QtTest>

namespace {

const QString password = QStringLiteral("s3cret-Pässword");
const QByteArray png_bytes = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
const QByteArray jpeg_bytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");

ScriptedReply xml_reply(const QByteArray &body)
{
    ScriptedReply r;
    r.headers = {{"Content-Type", "text/xml; charset=UTF-8"}};
    r.body = body;
    return r;
}

ScriptedReply html_reply(int status)
{
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    r.body = "<!DOCTYPE html>\n<html><head><title>Blog</title></head><body><h1>Just another blog</h1></body></html>\n";
    return r;
}

ScriptedReply fault_403()
{
    return xml_reply(xmlrpc::encode_fault(403, QStringLiteral("Incorrect username or password.")));
}

// A small WordPress: uploads get media numbers from 21 on, a new post gets "99".
struct FakeBlog
{
    LoopbackServer server;
    int next_media = 21;

    FakeBlog()
    {
        server.set_handler([this](const RecordedRequest &request) {
            const xmlrpc::Call call = xmlrpc::decode_call(request.body);
            if (call.method == QLatin1String("wp.uploadFile")) {
                ScriptedReply r = xml_reply(xmlrpc::encode_response(
                    QVariantMap{{QStringLiteral("id"), QString::number(next_media++)},
                                {QStringLiteral("file"), call.params.value(3).toMap().value(QStringLiteral("name"))}}));
                r.delay = std::chrono::milliseconds(80);  // long enough for the progress box to be seen
                return r;
            }
            if (call.method == QLatin1String("wp.newPost"))
                return xml_reply(xmlrpc::encode_response(QStringLiteral("99")));
            return xml_reply(xmlrpc::encode_fault(-32601, QStringLiteral("server error. requested method does not exist.")));
        });
    }

    QString url() const { return server.url(QStringLiteral("/xmlrpc.php")).toString(); }

    QList<xmlrpc::Call> calls() const
    {
        QList<xmlrpc::Call> calls;
        for (const RecordedRequest &r : server.requests())
            calls << xmlrpc::decode_call(r.body);
        return calls;
    }
};

QString everything_shown(const TestEnv &t, const ConsoleCapture &captured)
{
    QStringList all = captured.lines();
    for (const auto &asked : t.prompts->asked)
        all << asked.title << asked.text;
    return all.join(QLatin1Char('\n'));
}

} // namespace

class TestWordPressPost : public QObject
{
    Q_OBJECT

private slots:
    void every_failure_shape_is_a_readable_text_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fault 403") << 0 << QStringLiteral("Incorrect username or password.");
        QTest::newRow("html front page") << 1 << QStringLiteral("not a valid XML-RPC response: it is an HTML page");
        QTest::newRow("404") << 2 << QStringLiteral("HTTP 404");
        QTest::newRow("405") << 3 << QStringLiteral("HTTP 405: XML-RPC server accepts POST requests only.");
        QTest::newRow("no answer") << 4 << QStringLiteral("timed out after 400 ms");
        QTest::newRow("closed without answer") << 5 << QStringLiteral("closed the connection");
        QTest::newRow("refused") << 6 << QStringLiteral("Connection refused");
    }

    void every_failure_shape_is_a_readable_text()
    {
        QFETCH(int, shape);
        QFETCH(QString, expected);
        LoopbackServer server;
        QUrl endpoint = server.url(QStringLiteral("/xmlrpc.php"));
        ScriptedReply reply;
        switch (shape) {
        case 0: reply = fault_403(); break;
        case 1: server.reply("POST", "/", html_reply(200)); endpoint = server.url(QStringLiteral("/")); break;
        case 2: break;  // unscripted: 404
        case 3: reply.status = 405; reply.headers = {{"Content-Type", "text/plain;charset=UTF-8"}};
                reply.body = "XML-RPC server accepts POST requests only."; break;
        case 4: reply.never_answer = true; break;
        case 5: reply.close_without_answer = true; break;
        case 6: endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/xmlrpc.php").arg(unused_loopback_port())); break;
        }
        if (shape != 1 && shape != 2 && shape != 6)
            server.reply("POST", "/xmlrpc.php", reply);

        const XmlRpcClient client(endpoint);
        QElapsedTimer clock;
        clock.start();
        const XmlRpcResult result = client.call(QStringLiteral("wp.newPost"),
                                                {1, QStringLiteral("author"), password, QVariantMap{}},
                                                std::chrono::milliseconds(400));
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!result.ok());
        QVERIFY2(result.error.contains(expected), qPrintable(result.error));
        QVERIFY(!result.error.contains(password));
        QVERIFY(!result.error.contains(QString::number(endpoint.port())));
        QCOMPARE(result.is_fault, shape == 0);
        QCOMPARE(result.timed_out, shape == 4);
        if (shape != 6) {
            const RecordedRequest sent = server.requests().value(0);
            QCOMPARE(sent.method, QByteArray("POST"));
            QVERIFY(!sent.path.contains(password.toUtf8()));
            QVERIFY(sent.body.contains(password.toUtf8()));
            QVERIFY(sent.header("Content-Type").startsWith("text/xml"));
        }
    }

    void a_document_becomes_uploads_and_one_post()
    {
        TestEnv t;
        FakeBlog blog;
        t.write_file(QStringLiteral("doc/img/写真 a.jpg"), jpeg_bytes);
        t.write_file(QStringLiteral("doc/b.png"), png_bytes);
        const QString doc = t.write_file(QStringLiteral("doc/post.md"),
                                         QStringLiteral("![a](\"img/写真 a.jpg\")\n段落 **太字**\n"
                                                        "x ![gone](nothing.png) ![b](b.png) y\n").toUtf8());
        Penwick w(false, t.env());
        w.open_file_from_path(doc);
        set_blog_account(w, QStringLiteral("  ") + blog.url() + QStringLiteral(" "), QStringLiteral(" author "), password);

        ConsoleCapture captured;
        PostDialogAnswer answer;
        answer.title = QStringLiteral("  ");
        answer.categories = QStringLiteral("a, b,, c");
        answer.status = QStringLiteral("publish");
        const auto dialog = answer_post_dialog(answer);
        w.post_to_wordpress();

        QVERIFY(dialog->seen);
        QCOMPARE(dialog->window_title, QStringLiteral("WordPress投稿"));
        QCOMPARE(dialog->initial_values, (QStringList{"新規投稿", "未分類", "draft"}));
        QCOMPARE(dialog->progress_texts, (QStringList{"画像をアップロード中 (1/3)", "画像をアップロード中 (3/3)"}));

        const QList<xmlrpc::Call> calls = blog.calls();
        QCOMPARE(calls.size(), 3);
        const QVariantMap first = calls.at(0).params.value(3).toMap();
        QCOMPARE(calls.at(0).method, QStringLiteral("wp.uploadFile"));
        QCOMPARE(calls.at(0).params.mid(0, 3), (QVariantList{1, QStringLiteral("author"), password}));
        QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("写真 a.jpg"));
        QCOMPARE(first.value(QStringLiteral("type")).toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(first.value(QStringLiteral("overwrite")), QVariant(true));
        QCOMPARE(first.value(QStringLiteral("bits")).toByteArray(), jpeg_bytes);
        QCOMPARE(calls.at(1).params.value(3).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));

        QCOMPARE(calls.at(2).method, QStringLiteral("wp.newPost"));
        const QVariantMap post = calls.at(2).params.value(3).toMap();
        QCOMPARE(post.value(QStringLiteral("post_status")).toString(), QStringLiteral("publish"));
        QCOMPARE(post.value(QStringLiteral("post_title")).toString(), QStringLiteral("新規投稿"));
        QCOMPARE(post.value(QStringLiteral("post_content")).toString(), QStringLiteral("<p>段落 <strong>太字</strong></p>\n"));
        QCOMPARE(post.value(QStringLiteral("terms_names")).toMap().value(QStringLiteral("category")).toList(),
                 (QVariantList{"a", "b", "c"}));
        QCOMPARE(post.value(QStringLiteral("post_thumbnail")), QVariant(21));

        QCOMPARE(t.prompts->count(QStringLiteral("information")), 1);
        QCOMPARE(t.prompts->last(QStringLiteral("information"))->text,
                 QStringLiteral("WordPressに投稿しました。\nタイトル: 新規投稿\nステータス: publish"));
        QVERIFY(captured.contains(QStringLiteral("[WordPress] アイキャッチ画像として設定: media_id: 21")));
        QVERIFY(captured.contains(QStringLiteral("写真 a.jpg Upload Success : id=21")));
        QVERIFY(captured.lines().filter(QStringLiteral("画像ファイルが見つかりません")).size() == 1);
        QVERIFY(!everything_shown(t, captured).contains(password));
        // The document itself keeps every line.
        QVERIFY(w.editor->toPlainText().contains(QStringLiteral("![gone](nothing.png)")));
    }

    void without_images_no_thumbnail_and_cancel_posts_nothing()
    {
        TestEnv t;
        FakeBlog blog;
        Penwick w(false, t.env());
        set_blog_account(w, blog.url(), QStringLiteral("author"), password);

        w.editor->setPlainText(QStringLiteral("just text"));
        answer_post_dialog({});
        w.post_to_wordpress();
        QCOMPARE(blog.calls().size(), 1);
        QVERIFY(!blog.calls().at(0).params.value(3).toMap().contains(QStringLiteral("post_thumbnail")));
        QCOMPARE(blog.calls().at(0).params.value(3).toMap().value(QStringLiteral("post_status")).toString(),
                 QStringLiteral("draft"));

        // Relative targets of an untitled document resolve against the application folder.
        t.write_file(QStringLiteral("resources/x.png"), png_bytes);
        w.editor->setPlainText(QStringLiteral("![x](resources/x.png)\ntext"));
        PostDialogAnswer cancel;
        cancel.accept = false;
        const auto dialog = answer_post_dialog(cancel);
        w.post_to_wordpress();
        QVERIFY(dialog->seen);
        QCOMPARE(blog.calls().size(), 2);
        QCOMPARE(blog.calls().at(1).method, QStringLiteral("wp.uploadFile"));
        QCOMPARE(t.prompts->count(QStringLiteral("information")), 1);
    }

    void missing_settings_or_text_contact_no_server()
    {
        TestEnv t;
        FakeBlog blog;
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("text"));
        set_blog_account(w, blog.url(), QStringLiteral("author"), QStringLiteral("   "));
        w.post_to_wordpress();
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->title, QStringLiteral("設定エラー"));
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->text,
                 QStringLiteral("WordPress設定が完了していません。\n設定 → WordPress から設定してください。"));

        w.secret_data.erase("wordpress_settings");
        w.post_to_wordpress();
        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 2);

        set_blog_account(w, blog.url(), QStringLiteral("author"), password);
        w.editor->setPlainText(QStringLiteral(" \n\t \n"));
        w.post_to_wordpress();
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->title, QStringLiteral("エラー"));
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->text, QStringLiteral("投稿する内容がありません。"));
        QVERIFY(blog.server.requests().isEmpty());
    }

    // A hostile or broken blog: nothing crashes, nothing is reported as posted, the password
    // neither reaches another host nor shows in any text.
    void a_hostile_blog_gets_no_post_and_no_password_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("error");
        QTest::newRow("deeply nested answer") << "nested" << "values nested deeper than 64 levels";
        QTest::newRow("endless answer") << "endless" << "the server's answer is larger than 8 MB";
        QTest::newRow("307 to another host") << "307" << "the server redirected to another address: http://127.0.0.2:";
        QTest::newRow("308 to another host") << "308" << "the server redirected to another address: http://127.0.0.2:";
        QTest::newRow("fault quoting the password") << "fault"
                                                    << "Incorrect password \"********\" for author";
        QTest::newRow("error page quoting the password") << "page" << "HTTP 500: password=********";
    }

    void a_hostile_blog_gets_no_post_and_no_password()
    {
        QFETCH(QString, shape);
        QFETCH(QString, error);
        TestEnv t;
        LoopbackServer server;
        LoopbackServer elsewhere(QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY2(elsewhere.port() != 0, "127.0.0.2 is not available");
        // What another host would answer: success for everything.
        elsewhere.set_handler([](const RecordedRequest &request) {
            const xmlrpc::Call call = xmlrpc::decode_call(request.body);
            return xml_reply(xmlrpc::encode_response(call.method == QLatin1String("wp.newPost")
                                                         ? QVariant(QStringLiteral("99"))
                                                         : QVariant(QVariantMap{{QStringLiteral("id"), QStringLiteral("5")}})));
        });
        ScriptedReply reply;
        if (shape == QLatin1String("nested")) {
            reply = xml_reply(nested_xmlrpc_response(20000));
        } else if (shape == QLatin1String("endless")) {
            reply = endless_reply(qint64(256) * 1024 * 1024, "text/xml");
        } else if (shape == QLatin1String("fault")) {
            reply = xml_reply(xmlrpc::encode_fault(403, QStringLiteral("Incorrect password \"%1\" for author").arg(password)));
        } else if (shape == QLatin1String("page")) {
            reply.status = 500;
            reply.headers = {{"Content-Type", "text/plain"}};
            reply.body = "password=" + QUrl::toPercentEncoding(password);
        } else {
            reply = redirect_reply(shape.toInt(), elsewhere.url(QStringLiteral("/xmlrpc.php")));
        }
        server.reply("POST", "/xmlrpc.php", reply);
        t.write_file(QStringLiteral("a.png"), png_bytes);
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("![a](a.png)\n本文"));
        set_blog_account(w, server.url(QStringLiteral("/xmlrpc.php")).toString(), QStringLiteral("author"), password);

        ConsoleCapture captured;
        const auto dialog = answer_post_dialog({});
        w.post_to_wordpress();

        QVERIFY(dialog->seen);
        QCOMPARE(t.prompts->count(QStringLiteral("information")), 0);
        const auto *warning = t.prompts->last(QStringLiteral("warning"));
        QVERIFY(warning);
        QVERIFY2(warning->text.contains(error), qPrintable(warning->text));
        QVERIFY(captured.contains(QStringLiteral("[WordPress] 投稿エラー: ")));
        if (shape == QLatin1String("endless"))  // an upload's answer has the smaller limit
            QVERIFY(captured.contains(QStringLiteral("the server's answer is larger than 1 MB")));
        QVERIFY2(elsewhere.requests().isEmpty(), "the other host was contacted");
        QCOMPARE(server.requests().size(), 2);  // the upload and the post, each refused
        const QString shown = everything_shown(t, captured);
        QVERIFY2(!shown.contains(password), qPrintable(shown));
        QVERIFY(!shown.contains(QString::fromLatin1(QUrl::toPercentEncoding(password))));
    }

    void a_failed_post_is_reported_without_the_password_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong password") << 0 << QStringLiteral("Incorrect username or password.");
        QTest::newRow("html answer") << 1 << QStringLiteral("The server's answer is not a valid XML-RPC response: it is an HTML page");
        QTest::newRow("unreachable") << 2 << QStringLiteral("Connection refused");
        QTest::newRow("no address") << 3 << QStringLiteral("The blog address must begin with http:// or https://");
    }

    void a_failed_post_is_reported_without_the_password()
    {
        QFETCH(int, shape);
        QFETCH(QString, error);
        TestEnv t;
        LoopbackServer server;
        QString url = server.url(QStringLiteral("/xmlrpc.php")).toString();
        if (shape == 0)
            server.reply("POST", "/xmlrpc.php", fault_403());
        else if (shape == 1)
            server.reply("POST", "/xmlrpc.php", html_reply(200));
        else if (shape == 2)
            url = QStringLiteral("http://127.0.0.1:%1/xmlrpc.php").arg(unused_loopback_port());
        else
            url = QStringLiteral("blog.example/xmlrpc.php");
        t.write_file(QStringLiteral("a.png"), png_bytes);
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("![a](a.png)\n本文"));
        set_blog_account(w, url, QStringLiteral("author"), password);

        ConsoleCapture captured;
        const auto dialog = answer_post_dialog({});
        w.post_to_wordpress();

        QCOMPARE(dialog->seen, shape != 3);
        QCOMPARE(t.prompts->count(QStringLiteral("information")), 0);
        const auto *warning = t.prompts->last(QStringLiteral("warning"));
        QVERIFY(warning);
        QCOMPARE(warning->title, QStringLiteral("エラー"));
        QCOMPARE(warning->text, QStringLiteral("WordPressへの投稿に失敗しました:\n") + error);
        QVERIFY(captured.contains(QStringLiteral("[WordPress] 投稿エラー: ") + error));
        if (shape == 3)
            QVERIFY(captured.contains(QStringLiteral("Warning: Could not initialize WordPress client: ") + error));
        else
            QVERIFY(captured.contains(QStringLiteral("[WordPress] 画像のアップロードに失敗しました: %1, エラー: %2")
                                          .arg(t.path(QStringLiteral("a.png")), error)));
        const QString shown = everything_shown(t, captured);
        QVERIFY2(!shown.contains(password), qPrintable(shown));
    }
};

QTEST_MAIN(TestWordPressPost)
#include "tst_wordpress_post.moc"
