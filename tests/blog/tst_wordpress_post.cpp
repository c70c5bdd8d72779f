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

#include <QMutex>
#include <QSet>
#include <QtTest>

namespace {

// The non-ASCII letter matters: the raw UTF-8 form and the percent-encoded form
// (s3cret-P%C3%A4ssword) differ, so a search for one would miss the other. The hostile-blog test
// looks for both.
const QString password = QStringLiteral("s3cret-Pässword");
const QByteArray png_bytes = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
const QByteArray jpeg_bytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");

// The HTTP status stays at ScriptedReply's default, so XML-RPC faults built through this helper
// fail inside the XML and not at the HTTP level.
ScriptedReply xml_reply(const QByteArray &body)
{
    ScriptedReply r;
    r.headers = {{"Content-Type", "text/xml; charset=UTF-8"}};
    r.body = body;
    return r;
}

// The page is the same for any status. A caller that wants just the status line to speak clears
// the body afterwards, as the blocked-endpoint case of the failed check does.
ScriptedReply html_reply(int status)
{
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    r.body = "<!DOCTYPE html>\n<html><head><title>Blog</title></head><body><h1>Just another blog</h1></body></html>\n";
    return r;
}

// 403 here is the XML-RPC fault code inside the body, not an HTTP status. The client has to parse
// the answer to learn that the login failed, which is why this shape alone is expected to set
// is_fault.
ScriptedReply fault_403()
{
    return xml_reply(xmlrpc::encode_fault(403, QStringLiteral("Incorrect username or password.")));
}

// The answer to the account check is a list holding one map. The hostile-blog test uses it too, so
// that its blog gets past the check and fails later.
ScriptedReply blogs_reply()
{
    return xml_reply(xmlrpc::encode_response(QVariantList{QVariantMap{
        {QStringLiteral("blogid"), QStringLiteral("1")}, {QStringLiteral("blogName"), QStringLiteral("試験ブログ")},
        {QStringLiteral("isAdmin"), true}}}));
}

// A small WordPress: uploads get media numbers from 21 on, new posts get ids from 99 on; posts
// and media can be deleted behind the writer's back.
struct FakeBlog
{
    // The handler installed in the constructor captures this, so a FakeBlog must stay where it was
    // built; a copy or a move would leave the handler pointing at the old object.
    LoopbackServer server;
    // Guards the counters, posts, media and vanish_on_edit. The handler holds it while it works
    // out an answer, so a test that changes this state goes through delete_post or delete_media,
    // or takes the lock itself.
    mutable QMutex mutex;
    // Counts uploads over the blog's whole life; neither clear_requests nor delete_media resets
    // it. Two uploads take 21 and 22, a third gets 23 even if an earlier item was deleted.
    int next_media = 21;
    int next_post = 99;
    // Ids that exist at the moment. No title or content is kept, so tests check what was sent by
    // reading the recorded calls.
    QSet<int> posts;
    QMap<int, QString> media;  // id -> url
    // Stays in force once set: an edit then removes its own target before the existence check, and
    // is answered with the 404 fault.
    bool vanish_on_edit = false;  // the post is deleted just before an update reaches it

    // One handler plays the whole blog, choosing the answer by method name. It works on the state
    // below the mutex, so the answer to a look-up depends on which uploads, posts and deletions
    // came before it.
    FakeBlog()
    {
        server.set_handler([this](const RecordedRequest &request) {
            const xmlrpc::Call call = xmlrpc::decode_call(request.body);
            const QMutexLocker lock(&mutex);
            // Index 3 is the first parameter after blog id, user and password. It is a number for
            // look-ups and edits; for uploads and new posts it is a map and for the account check
            // it is absent, and those branches do not use this value.
            const int asked = call.params.value(3).toInt();
            // Any user name and password pass; the rejection of a login is scripted separately in
            // the tests that need it.
            if (call.method == QLatin1String("wp.getUsersBlogs"))
                return blogs_reply();
            if (call.method == QLatin1String("wp.uploadFile")) {
                const QString name = call.params.value(3).toMap().value(QStringLiteral("name")).toString();
                const QString url = QStringLiteral("http://blog.example/wp-content/uploads/") + name;
                // Stored under the number before the reply below increments it, so the key and the
                // id sent back agree: the first upload is kept under 21 and answered with "21".
                media.insert(next_media, url);
                ScriptedReply r = xml_reply(xmlrpc::encode_response(
                    QVariantMap{{QStringLiteral("id"), QString::number(next_media++)},
                                {QStringLiteral("file"), name},
                                {QStringLiteral("url"), url}}));
                r.delay = std::chrono::milliseconds(80);  // long enough for the progress box to be seen
                return r;
            }
            if (call.method == QLatin1String("wp.getMediaItem")) {
                // Reached after delete_media: the fault tells the writer that a remembered number
                // is no longer in the library and the image has to be sent again.
                if (!media.contains(asked))
                    return xml_reply(xmlrpc::encode_fault(404, QStringLiteral("Invalid attachment ID.")));
                return xml_reply(xmlrpc::encode_response(QVariantMap{
                    {QStringLiteral("attachment_id"), QString::number(asked)}, {QStringLiteral("link"), media.value(asked)}}));
            }
            // The id is recorded first and incremented while the reply is built, so the first post
            // is both stored and answered as 99, the next as 100.
            if (call.method == QLatin1String("wp.newPost")) {
                posts.insert(next_post);
                return xml_reply(xmlrpc::encode_response(QString::number(next_post++)));
            }
            // This has to come before the shared existence check. With post 100 stored and the
            // flag set, an edit of 100 removes it here, fails the check and gets the fault, while
            // a look-up made just before still succeeded.
            if (call.method == QLatin1String("wp.editPost") && vanish_on_edit)
                posts.remove(asked);
            // Edits and look-ups share one existence check, so a deleted post gives the same 404
            // fault whichever way it is approached.
            if (call.method == QLatin1String("wp.editPost") || call.method == QLatin1String("wp.getPost")) {
                if (!posts.contains(asked))
                    return xml_reply(xmlrpc::encode_fault(404, QStringLiteral("Invalid post ID.")));
                if (call.method == QLatin1String("wp.editPost"))
                    return xml_reply(xmlrpc::encode_response(true));
                return xml_reply(xmlrpc::encode_response(QVariantMap{
                    {QStringLiteral("post_id"), QString::number(asked)}, {QStringLiteral("post_status"), QStringLiteral("draft")},
                    {QStringLiteral("link"), QStringLiteral("http://blog.example/?p=%1").arg(asked)}}));
            }
            // A method the fake does not know gets a fault and not silence, so an unexpected call
            // by the writer shows up as an error as well as in methods().
            return xml_reply(xmlrpc::encode_fault(-32601, QStringLiteral("server error. requested method does not exist.")));
        });
    }

    QString url() const { return server.url(QStringLiteral("/xmlrpc.php")).toString(); }

    void delete_post(int id)
    {
        const QMutexLocker lock(&mutex);
        posts.remove(id);
    }

    void delete_media(int id)
    {
        const QMutexLocker lock(&mutex);
        media.remove(id);
    }

    // Decodes the recorded requests afresh on each use, in the order the server lists them.
    // Indexes count from the last clear_requests, so at(0) is the account check of the run that
    // followed it.
    QList<xmlrpc::Call> calls() const
    {
        QList<xmlrpc::Call> calls;
        for (const RecordedRequest &r : server.requests())
            calls << xmlrpc::decode_call(r.body);
        return calls;
    }

    QStringList methods() const
    {
        QStringList names;
        for (const xmlrpc::Call &c : calls())
            names << c.method;
        return names;
    }
};

// Keeps the texts that contain the upload wording, in their original order, and drops other
// progress steps so that a test can compare the counters exactly.
QStringList upload_steps(const QStringList &progress_texts)
{
    return progress_texts.filter(QStringLiteral("画像をアップロード中"));
}

// Joins the console lines with the title and text of the prompts asked, so one contains() covers
// them together. The result dialog's text is not part of it.
QString everything_shown(const TestEnv &t, const ConsoleCapture &captured)
{
    QStringList all = captured.lines();
    for (const auto &asked : t.prompts->asked)
        all << asked.title << asked.text;
    return all.join(QLatin1Char('\n'));
}

} // namespace

// The class holds no state: servers, folders and windows are locals of the tests, so a test can be
// run alone or in any order. A slot whose name ends in _data supplies the rows for the slot of the
// same name without the suffix.
class TestWordPressPost : public QObject
{
    Q_OBJECT

private slots:
    // The shape numbers are the case labels of the switch in the test, so both must change
    // together. The expected text is matched as a part of the error, which leaves room for wording
    // around it.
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

    // Calls XmlRpcClient directly, without a window, so the error text is checked where it is
    // made. The shapes mix an XML-RPC fault, HTTP errors, a wrong kind of page and broken
    // connections.
    void every_failure_shape_is_a_readable_text()
    {
        QFETCH(int, shape);
        QFETCH(QString, expected);
        LoopbackServer server;
        QUrl endpoint = server.url(QStringLiteral("/xmlrpc.php"));
        ScriptedReply reply;
        switch (shape) {
        case 0: reply = fault_403(); break;
        // Both the script and the endpoint move to "/", as when a user enters the blog's front
        // page in place of xmlrpc.php: the status is 200 and only the body shows that this is no
        // XML-RPC answer.
        case 1: server.reply("POST", "/", html_reply(200)); endpoint = server.url(QStringLiteral("/")); break;
        case 2: break;  // unscripted: 404
        case 3: reply.status = 405; reply.headers = {{"Content-Type", "text/plain;charset=UTF-8"}};
                reply.body = "XML-RPC server accepts POST requests only."; break;
        case 4: reply.never_answer = true; break;
        case 5: reply.close_without_answer = true; break;
        // Nothing listens on this port, so the connection itself fails and the server above never
        // sees a request.
        case 6: endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/xmlrpc.php").arg(unused_loopback_port())); break;
        }
        // Shape 1 has scripted its own path, shape 2 needs the path left unscripted, and shape 6
        // goes to another port; the rest share the usual path.
        if (shape != 1 && shape != 2 && shape != 6)
            server.reply("POST", "/xmlrpc.php", reply);

        const XmlRpcClient client(endpoint);
        QElapsedTimer clock;
        clock.start();
        // The short limit is what ends the shape that never answers, and its value comes back in
        // the expected text "timed out after 400 ms".
        const XmlRpcResult result = client.call(QStringLiteral("wp.newPost"),
                                                {1, QStringLiteral("author"), password, QVariantMap{}},
                                                std::chrono::milliseconds(400));
        // A generous bound over the 400 ms limit: it catches a call that hangs without failing on
        // a slow machine.
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!result.ok());
        QVERIFY2(result.error.contains(expected), qPrintable(result.error));
        QVERIFY(!result.error.contains(password));
        // The port changes from run to run and appears in the address, so finding it in the error
        // would mean that the address had been copied into the text.
        QVERIFY(!result.error.contains(QString::number(endpoint.port())));
        // The two flags tell callers apart what the text alone would not: is_fault is set when the
        // blog itself refused inside valid XML-RPC, timed_out when the time limit ended the call.
        // The HTTP errors set neither.
        QCOMPARE(result.is_fault, shape == 0);
        QCOMPARE(result.timed_out, shape == 4);
        // For the refused shape there is no recorded request to look at.
        if (shape != 6) {
            // value(0) yields an empty request if nothing arrived, so the comparison below fails
            // cleanly where at(0) would be out of range.
            const RecordedRequest sent = server.requests().value(0);
            QCOMPARE(sent.method, QByteArray("POST"));
            // The password may travel in the body but not in the path, which is the part that
            // servers commonly write to their access logs.
            QVERIFY(!sent.path.contains(password.toUtf8()));
            QVERIFY(sent.body.contains(password.toUtf8()));
            QVERIFY(sent.header("Content-Type").startsWith("text/xml"));
        }
    }

    // Follows one document through the whole command: settings, uploads, dialog, post, result and
    // what is remembered. The document has one image in a subfolder whose name needs encoding, one
    // missing image and one in the middle of a line.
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
        // The blanks around address and user must be trimmed before use: the request reaches the
        // server, and the parameters below carry "author" without them.
        set_blog_account(w, QStringLiteral("  ") + blog.url() + QStringLiteral(" "), QStringLiteral(" author "), password);

        ConsoleCapture captured;
        PostDialogAnswer answer;
        // A title of blanks counts as no title, and the post is expected to go out under the
        // default 新規投稿.
        answer.title = QStringLiteral("  ");
        // The empty entry between the two commas must vanish and the blanks be trimmed, giving a,
        // b and c in the call.
        answer.categories = QStringLiteral("a, b,, c");
        answer.status = QStringLiteral("publish");
        // Both answers are set up before the command, because post_to_wordpress does not return
        // until its dialogs are finished. The returned objects are filled in meanwhile and read
        // afterwards.
        const auto dialog = answer_post_dialog(answer);
        const auto result = answer_post_result();
        w.post_to_wordpress();

        QVERIFY(dialog->seen);
        QCOMPARE(dialog->window_title, QStringLiteral("WordPress投稿"));
        QCOMPARE(dialog->initial_values, (QStringList{"新規投稿", "未分類", "draft"}));
        QVERIFY(!dialog->update_offered);
        QVERIFY(!dialog->initial_inline);
        // The counter runs over the three image references, missing ones included. nothing.png is
        // number 2 and is never uploaded, so the steps jump from 1/3 to 3/3.
        QCOMPARE(upload_steps(dialog->progress_texts), (QStringList{"画像をアップロード中 (1/3)", "画像をアップロード中 (3/3)"}));
        QCOMPARE(dialog->progress_title, QStringLiteral("WordPressへ送信中"));

        // The account first, then the uploads, the post, and its address.
        QCOMPARE(blog.methods(), (QStringList{"wp.getUsersBlogs", "wp.uploadFile", "wp.uploadFile", "wp.newPost", "wp.getPost"}));
        const QList<xmlrpc::Call> calls = blog.calls();
        // The account check carries user and password only. The calls that follow put a blog id of
        // 1 in front, which is why their own data starts at index 3.
        QCOMPARE(calls.at(0).params, (QVariantList{QStringLiteral("author"), password}));
        const QVariantMap first = calls.at(1).params.value(3).toMap();
        QCOMPARE(calls.at(1).params.mid(0, 3), (QVariantList{1, QStringLiteral("author"), password}));
        // Just the file name is sent, without the img/ folder, and its space and Japanese letters
        // arrive unchanged.
        QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("写真 a.jpg"));
        QCOMPARE(first.value(QStringLiteral("type")).toString(), QStringLiteral("image/jpeg"));
        QCOMPARE(first.value(QStringLiteral("overwrite")), QVariant(true));
        // Compares the decoded bytes with the file's, so any damage in encoding the binary data
        // would show here.
        QCOMPARE(first.value(QStringLiteral("bits")).toByteArray(), jpeg_bytes);
        QCOMPARE(calls.at(2).params.value(3).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));

        // Index 3 follows from the order checked above: 0 is the check, 1 and 2 the uploads, 3 the
        // new post, 4 the look-up of its address.
        const QVariantMap post = calls.at(3).params.value(3).toMap();
        QCOMPARE(post.value(QStringLiteral("post_status")).toString(), QStringLiteral("publish"));
        QCOMPARE(post.value(QStringLiteral("post_title")).toString(), QStringLiteral("新規投稿"));
        // With inline images off, a line that holds an image is left out whole: the x and y around
        // the images on the third line are gone as well, and just the paragraph between remains.
        QCOMPARE(post.value(QStringLiteral("post_content")).toString(), QStringLiteral("<p>段落 <strong>太字</strong></p>\n"));
        QCOMPARE(post.value(QStringLiteral("terms_names")).toMap().value(QStringLiteral("category")).toList(),
                 (QVariantList{"a", "b", "c"}));
        // The featured image is the first one uploaded, number 21, and not the later b.png, which
        // got 22.
        QCOMPARE(post.value(QStringLiteral("post_thumbnail")), QVariant(21));
        QCOMPARE(calls.at(4).params.value(3), QVariant(99));

        // The result says what did not go, and where the post is.
        QVERIFY(result->seen);
        QCOMPARE(result->window_title, QStringLiteral("投稿完了（一部の画像を除く）"));
        QCOMPARE(result->text, QStringLiteral("WordPressに投稿しました。\nタイトル: 新規投稿\nステータス: publish\n"
                                              "URL: http://blog.example/?p=99"));
        QCOMPARE(result->left_out, QStringLiteral("次の画像は投稿に含まれていません:\n見つからない画像: nothing.png"));
        QVERIFY(result->can_open);
        // The result dialog could have opened the post, but this answer did not ask for it, so no
        // browser address may have been recorded.
        QVERIFY(t.opened_urls.isEmpty());
        // Success is told by the result dialog alone; even with an image missing, no separate
        // message box may appear.
        QCOMPARE(t.prompts->count(QStringLiteral("information")), 0);
        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 0);
        QVERIFY(captured.contains(QStringLiteral("[WordPress] アイキャッチ画像として設定: media_id: 21")));
        QVERIFY(captured.contains(QStringLiteral("写真 a.jpg Upload Success : id=21")));
        QVERIFY(captured.lines().filter(QStringLiteral("画像ファイルが見つかりません")).size() == 1);
        QVERIFY(!everything_shown(t, captured).contains(password));
        // The document itself keeps every line; what is remembered holds no secret and no text.
        QVERIFY(w.editor->toPlainText().contains(QStringLiteral("![gone](nothing.png)")));
        // The file must hold enough to find the post again, its id, while neither the password nor
        // the document's text may be written to disk.
        const QByteArray remembered = t.read_file(QStringLiteral("blog_posts.json"));
        QVERIFY(remembered.contains("\"post_id\": \"99\""));
        QVERIFY(!remembered.contains(password.toUtf8()));
        QVERIFY(!remembered.contains("太字"));
    }

    // Two runs on an untitled document in one window. The request list is not cleared in between,
    // so the indexes of the second run continue after the three calls of the first.
    void without_images_no_thumbnail_and_cancel_posts_nothing()
    {
        TestEnv t;
        FakeBlog blog;
        Penwick w(false, t.env());
        set_blog_account(w, blog.url(), QStringLiteral("author"), password);

        w.editor->setPlainText(QStringLiteral("just text"));
        answer_post_dialog({});
        const auto result = answer_post_result();
        w.post_to_wordpress();
        QCOMPARE(blog.methods(), (QStringList{"wp.getUsersBlogs", "wp.newPost", "wp.getPost"}));
        // Without uploads the new post is call 1. The key must be absent altogether, not sent as
        // zero or empty.
        QVERIFY(!blog.calls().at(1).params.value(3).toMap().contains(QStringLiteral("post_thumbnail")));
        QCOMPARE(blog.calls().at(1).params.value(3).toMap().value(QStringLiteral("post_status")).toString(),
                 QStringLiteral("draft"));
        QVERIFY(result->seen);
        QCOMPARE(result->window_title, QStringLiteral("投稿完了"));
        QVERIFY(result->left_out.isEmpty());

        // Relative targets of an untitled document resolve against the application folder.
        t.write_file(QStringLiteral("resources/x.png"), png_bytes);
        w.editor->setPlainText(QStringLiteral("![x](resources/x.png)\ntext"));
        // Uploads come before the dialog, so cancelling prevents the post but not the upload: the
        // image is already on the blog by then.
        PostDialogAnswer cancel;
        cancel.accept = false;
        const auto dialog = answer_post_dialog(cancel);
        w.post_to_wordpress();
        QVERIFY(dialog->seen);
        // Three calls from the first run plus the check and the upload of the second make five; a
        // sixth would mean that something was sent after the cancel.
        QCOMPARE(blog.calls().size(), 5);
        QCOMPARE(blog.calls().at(3).method, QStringLiteral("wp.getUsersBlogs"));
        QCOMPARE(blog.calls().at(4).method, QStringLiteral("wp.uploadFile"));
        // An untitled document has no post to come back to (only the inline-images choice is kept).
        QVERIFY(!t.read_file(QStringLiteral("blog_posts.json")).contains("documents"));
    }

    // The same document again: the post is updated, images already on the blog stay there, the
    // dialog comes back with the last values, and 「新規投稿」 still makes a second post.
    void posting_again_updates_the_post()
    {
        TestEnv t;
        FakeBlog blog;
        t.write_file(QStringLiteral("doc/a.png"), png_bytes);
        t.write_file(QStringLiteral("doc/b.jpg"), jpeg_bytes);
        const QString doc = t.write_file(QStringLiteral("doc/post.md"), "![a](a.png)\n![b](b.jpg)\n本文\n");
        Penwick w(false, t.env());
        w.open_file_from_path(doc);
        set_blog_account(w, blog.url(), QStringLiteral("author"), password);

        // The first run fills every field that the second is expected to offer again. It leaves
        // a.png on the blog as 21, b.jpg as 22 and the post as 99.
        PostDialogAnswer first;
        first.title = QStringLiteral("初回");
        first.tags = QStringLiteral("旅, 写真");
        first.slug = QStringLiteral("trip");
        first.excerpt = QStringLiteral("要約");
        first.inline_images = true;
        answer_post_dialog(first);
        answer_post_result();
        w.post_to_wordpress();
        QCOMPARE(blog.methods().count(QStringLiteral("wp.uploadFile")), 2);
        // Call 3 is the new post: one check and two uploads come before it.
        const QVariantMap made = blog.calls().at(3).params.value(3).toMap();
        QCOMPARE(made.value(QStringLiteral("terms_names")).toMap().value(QStringLiteral("post_tag")).toStringList(),
                 (QStringList{"旅", "写真"}));
        QCOMPARE(made.value(QStringLiteral("post_name")).toString(), QStringLiteral("trip"));
        QCOMPARE(made.value(QStringLiteral("post_excerpt")).toString(), QStringLiteral("要約"));
        // With inline images on, the image lines stay and their targets are replaced by the
        // addresses that the uploads returned, so no local path reaches the blog.
        QCOMPARE(made.value(QStringLiteral("post_content")).toString(),
                 QStringLiteral("<p><img src=\"http://blog.example/wp-content/uploads/a.png\" alt=\"a\" />\n"
                                "<img src=\"http://blog.example/wp-content/uploads/b.jpg\" alt=\"b\" />\n本文</p>\n"));

        // Second run: one image changed, a new line of text; update is offered and chosen.
        t.write_file(QStringLiteral("doc/b.jpg"), png_bytes + "changed");
        // Changes the text in the editor without saving. The document keeps its path, and that is
        // enough for it to be recognised as the one posted before.
        w.editor->setPlainText(QStringLiteral("![a](a.png)\n![b](b.jpg)\n本文\n\n追記"));
        blog.server.clear_requests();
        PostDialogAnswer second;
        second.title = QStringLiteral("改訂");
        // Clearing the tags is a change in its own right: the update has to send an empty list,
        // since leaving the key out would keep the old tags on the blog.
        second.tags = QString();
        const auto dialog = answer_post_dialog(second);
        // This answer asks for the post to be opened, which is what puts its address into
        // opened_urls below.
        const auto result = answer_post_result(PostResultAnswer{true});
        w.post_to_wordpress();
        QVERIFY(dialog->update_offered);
        QCOMPARE(dialog->initial_fields.title, QStringLiteral("初回"));
        QCOMPARE(dialog->initial_fields.tags, QStringLiteral("旅, 写真"));
        QCOMPARE(dialog->initial_fields.slug, QStringLiteral("trip"));
        QCOMPARE(dialog->initial_fields.excerpt, QStringLiteral("要約"));
        QVERIFY(dialog->initial_inline);
        // One look-up and one upload for two images: the unchanged a.png is just checked in the
        // library, while b.jpg has new bytes and is sent at once without asking for its old
        // number.
        QCOMPARE(blog.methods(), (QStringList{"wp.getUsersBlogs", "wp.getPost", "wp.getMediaItem", "wp.uploadFile",
                                              "wp.editPost", "wp.getPost"}));
        const QList<xmlrpc::Call> calls = blog.calls();
        QCOMPARE(calls.at(2).params.value(3), QVariant(21));  // a.png, still in the library
        QCOMPARE(calls.at(3).params.value(3).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("b.jpg"));
        // An edit has the post id at index 3, so its fields move to index 4, one place further
        // than in a new post.
        QCOMPARE(calls.at(4).params.value(3), QVariant(99));
        const QVariantMap edit = calls.at(4).params.value(4).toMap();
        QCOMPARE(edit.value(QStringLiteral("post_title")).toString(), QStringLiteral("改訂"));
        // The featured image is still a.png under its old number although b.jpg was uploaded
        // again, so an image reused from the library counts as well as a fresh one.
        QCOMPARE(edit.value(QStringLiteral("post_thumbnail")), QVariant(21));
        QVERIFY(edit.value(QStringLiteral("post_content")).toString().contains(QStringLiteral("追記")));
        QCOMPARE(edit.value(QStringLiteral("terms")).toMap().value(QStringLiteral("post_tag")), QVariant(QVariantList{}));
        QVERIFY(result->seen);
        QCOMPARE(result->window_title, QStringLiteral("投稿完了"));
        QVERIFY(result->text.startsWith(QStringLiteral("WordPressの投稿を更新しました。\nタイトル: 改訂")));
        QCOMPARE(t.opened_urls, (QList<QUrl>{QUrl(QStringLiteral("http://blog.example/?p=99"))}));

        // A media item deleted on the blog is sent again; 「新規投稿」 makes a second post.
        blog.delete_media(21);
        blog.server.clear_requests();
        PostDialogAnswer again;
        // Turns down the offered update, so the same document goes out as a new post although post
        // 99 still exists.
        again.update = false;
        answer_post_dialog(again);
        answer_post_result();
        w.post_to_wordpress();
        // The first look-up is for a.png and fails because 21 was deleted, hence the upload right
        // after it. The second is for b.jpg, found under the number it got in the previous run.
        QCOMPARE(blog.methods(), (QStringList{"wp.getUsersBlogs", "wp.getPost", "wp.getMediaItem", "wp.uploadFile",
                                              "wp.getMediaItem", "wp.newPost", "wp.getPost"}));
        // Numbers 21 and 22 went to the first run and 23 to the changed b.jpg, so a.png comes back
        // as 24 and becomes the featured image.
        QCOMPARE(blog.calls().at(5).params.value(3).toMap().value(QStringLiteral("post_thumbnail")), QVariant(24));
        // The new post takes over as the one remembered for this document, so the next run would
        // offer to update 100.
        QVERIFY(t.read_file(QStringLiteral("blog_posts.json")).contains("\"post_id\": \"100\""));
    }

    // Four runs on one document: a first post, then a deletion noticed before the dialog, once
    // declined and once accepted, and last a deletion noticed only when the update is sent.
    void a_post_deleted_on_the_blog_is_offered_as_a_new_post()
    {
        TestEnv t;
        FakeBlog blog;
        t.write_file(QStringLiteral("a.png"), png_bytes);
        const QString doc = t.write_file(QStringLiteral("post.md"), "![a](a.png)\n本文\n");
        Penwick w(false, t.env());
        w.open_file_from_path(doc);
        set_blog_account(w, blog.url(), QStringLiteral("author"), password);
        answer_post_dialog({});
        answer_post_result();
        w.post_to_wordpress();
        QCOMPARE(blog.methods().count(QStringLiteral("wp.newPost")), 1);

        // Declined: nothing is sent after the look-up.
        blog.delete_post(99);
        blog.server.clear_requests();
        // The answer must be queued before the command starts, since the question is asked while
        // it is running.
        t.prompts->answers.enqueue(QMessageBox::No);
        const auto unseen = answer_post_dialog({});
        w.post_to_wordpress();
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 1);
        QCOMPARE(t.prompts->last(QStringLiteral("question"))->text,
                 QStringLiteral("以前この文書から作った投稿（ID: 99）がブログにありません。削除された可能性があります。\n"
                                "新規投稿として投稿しますか？"));
        // The remembered post is looked up straight after the account check, so declining ends the
        // run before any image is checked or sent.
        QCOMPARE(blog.methods(), (QStringList{"wp.getUsersBlogs", "wp.getPost"}));
        QVERIFY(!unseen->seen);
        // This helper never met its dialog. It is told to stop before the next one is set up, so
        // that it is not left waiting for a dialog meant for another.
        unseen->stopped = true;

        // Accepted: a new post, with the image already on the blog, and no update offered.
        blog.server.clear_requests();
        t.prompts->answers.enqueue(QMessageBox::Yes);
        const auto dialog = answer_post_dialog({});
        const auto result = answer_post_result();
        w.post_to_wordpress();
        QVERIFY(dialog->seen);
        QVERIFY(!dialog->update_offered);
        // Losing the post does not lose the memory of its images: a.png is looked up and reused,
        // not uploaded a second time.
        QCOMPARE(blog.methods(), (QStringList{"wp.getUsersBlogs", "wp.getPost", "wp.getMediaItem", "wp.newPost", "wp.getPost"}));
        QVERIFY(result->text.contains(QStringLiteral("?p=100")));

        // Deleted while the dialog was open: the update's fault leads to the same offer.
        blog.server.clear_requests();
        {
            // The flag is read by the handler under the same lock. From here on the look-up still
            // finds post 100, but the edit that follows does not.
            const QMutexLocker lock(&blog.mutex);
            blog.vanish_on_edit = true;
        }
        t.prompts->answers.enqueue(QMessageBox::Yes);
        const auto late = answer_post_dialog({});
        const auto late_result = answer_post_result();
        w.post_to_wordpress();
        QVERIFY(late->update_offered);
        // The count covers the whole test: one question declined, one accepted, and this one,
        // asked after the failed edit.
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 3);
        // After the fault the new post follows directly, without repeating the account check or
        // the image look-up, so what was prepared for the update is reused.
        QCOMPARE(blog.methods(), (QStringList{"wp.getUsersBlogs", "wp.getPost", "wp.getMediaItem", "wp.editPost",
                                              "wp.newPost", "wp.getPost"}));
        QVERIFY(late_result->text.startsWith(QStringLiteral("WordPressに投稿しました。")));
        // 99 and 100 are used up by the earlier runs, so the post made in place of the failed
        // update is 101.
        QVERIFY(late_result->text.contains(QStringLiteral("?p=101")));
    }

    // Three reasons to stop early: a blank password, no stored settings, and a text of white
    // space. The single check at the end covers them together, as the request list is never
    // cleared.
    void missing_settings_or_text_contact_no_server()
    {
        TestEnv t;
        FakeBlog blog;
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("text"));
        // A password made of blanks counts as missing, so the user is sent to the settings and not
        // to a login that must fail.
        set_blog_account(w, blog.url(), QStringLiteral("author"), QStringLiteral("   "));
        w.post_to_wordpress();
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->title, QStringLiteral("設定エラー"));
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->text,
                 QStringLiteral("WordPress設定が完了していません。\n設定 → WordPress から設定してください。"));

        // Removes the stored entry altogether, a different case from one with a blank field; both
        // must end in a warning.
        w.secret_data.erase("wordpress_settings");
        w.post_to_wordpress();
        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 2);

        // A complete account is put back first, so that the empty text is the only thing left to
        // stop the command.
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
        // The error is matched as part of the warning. The redirect rows end at the colon because
        // the port differs from run to run, and the password rows expect the asterisks that
        // replace it.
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

    // The blog passes the account check and then gives the same bad answer to everything. A second
    // server on another address stands ready to accept whatever is sent to it, so a followed
    // redirect would be noticed.
    void a_hostile_blog_gets_no_post_and_no_password()
    {
        QFETCH(QString, shape);
        QFETCH(QString, error);
        TestEnv t;
        LoopbackServer server;
        LoopbackServer elsewhere(QHostAddress(QStringLiteral("127.0.0.2")));
        // Port 0 means that the second address could not be listened on. Without this check the
        // redirect rows could pass just because nobody was there to be contacted.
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
            // 20000 levels against a limit of 64: the reader has to give up on depth, well before
            // recursion could use up the stack.
            reply = xml_reply(nested_xmlrpc_response(20000));
        } else if (shape == QLatin1String("endless")) {
            // Offers 256 MB, 32 times the 8 MB that the post's answer may have, so the client must
            // stop reading partway.
            reply = endless_reply(qint64(256) * 1024 * 1024, "text/xml");
        } else if (shape == QLatin1String("fault")) {
            reply = xml_reply(xmlrpc::encode_fault(403, QStringLiteral("Incorrect password \"%1\" for author").arg(password)));
        } else if (shape == QLatin1String("page")) {
            reply.status = 500;
            reply.headers = {{"Content-Type", "text/plain"}};
            // The password is quoted in percent-encoded form, so masking the plain text alone
            // would let it through.
            reply.body = "password=" + QUrl::toPercentEncoding(password);
        } else {
            // Just the rows named 307 and 308 get here, and the name is converted to the status.
            // Both codes ask for the same method and body to be sent again, which would hand the
            // password to the other host.
            reply = redirect_reply(shape.toInt(), elsewhere.url(QStringLiteral("/xmlrpc.php")));
        }
        // The account passes its check; everything after it is hostile.
        server.set_handler([reply](const RecordedRequest &request) {
            if (xmlrpc::decode_call(request.body).method == QLatin1String("wp.getUsersBlogs"))
                return blogs_reply();
            return reply;
        });
        t.write_file(QStringLiteral("a.png"), png_bytes);
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("![a](a.png)\n本文"));
        set_blog_account(w, server.url(QStringLiteral("/xmlrpc.php")).toString(), QStringLiteral("author"), password);

        ConsoleCapture captured;
        const auto dialog = answer_post_dialog({});
        w.post_to_wordpress();

        // The dialog still appears although the upload has failed by then: a failed image does not
        // end the run, so the post is tried as well.
        QVERIFY(dialog->seen);
        QCOMPARE(t.prompts->count(QStringLiteral("information")), 0);
        const auto *warning = t.prompts->last(QStringLiteral("warning"));
        QVERIFY(warning);
        QVERIFY2(warning->text.contains(error), qPrintable(warning->text));
        QVERIFY(captured.contains(QStringLiteral("[WordPress] 投稿エラー: ")));
        if (shape == QLatin1String("endless"))  // an upload's answer has the smaller limit
            QVERIFY(captured.contains(QStringLiteral("the server's answer is larger than 1 MB")));
        QVERIFY2(elsewhere.requests().isEmpty(), "the other host was contacted");
        QCOMPARE(server.requests().size(), 3);  // the check, then the upload and the post, each refused
        const QString shown = everything_shown(t, captured);
        QVERIFY2(!shown.contains(password), qPrintable(shown));
        // The encoded form is checked separately, because the search for the plain password would
        // not find it.
        QVERIFY(!shown.contains(QString::fromLatin1(QUrl::toPercentEncoding(password))));
    }

    // A wrong password, a blocked or missing endpoint, a page that is no XML-RPC: reported at
    // once with the next step, before any upload and before the dialog.
    void a_failed_check_stops_before_any_upload_data()
    {
        // The message is the advice shown to the user and must match in full; the detail is the
        // technical cause, placed after it and also written to the console.
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail");
        const QString no_xmlrpc = QStringLiteral("XML-RPCが無効か、URLが /xmlrpc.php で終わっていません。");
        // Added for the HTTP 403, the HTTP 405 and the fault saying that XML-RPC is disabled,
        // where the host may be blocking logins. The 404 and the HTML page get the plain message.
        const QString hint = QStringLiteral("\n多くのサーバでは通常のパスワードでのXML-RPCが禁止されています。WordPressの管理画面"
                                            "（ユーザー → プロフィール → アプリケーションパスワード）で作ったパスワードを設定のWordPress欄に入れてください。");
        QTest::newRow("wrong password") << 0 << QStringLiteral("パスワードが違います。設定のWordPress欄を確認してください。")
                                        << QStringLiteral("Incorrect username or password.");
        QTest::newRow("html answer") << 1 << no_xmlrpc
                                     << QStringLiteral("The server's answer is not a valid XML-RPC response: it is an HTML page");
        QTest::newRow("unreachable") << 2 << QStringLiteral("ブログに接続できません。設定のWordPress欄のURLとネットワークを確認してください。")
                                     << QStringLiteral("Connection refused");
        QTest::newRow("blocked by the host, 403") << 4 << no_xmlrpc + hint << QStringLiteral("HTTP 403: Forbidden");
        QTest::newRow("405 without POST") << 5 << no_xmlrpc + hint
                                          << QStringLiteral("HTTP 405: XML-RPC server accepts POST requests only.");
        QTest::newRow("XML-RPC disabled") << 6 << no_xmlrpc + hint << QStringLiteral("XML-RPC services are disabled on this site.");
        QTest::newRow("no such page") << 7 << no_xmlrpc << QStringLiteral("HTTP 404: Not Found");
        // The asterisks belong to the expected detail: the fault quotes the password, and it must
        // be masked before it reaches the warning or the console.
        QTest::newRow("fault quoting the password") << 8 << QStringLiteral("パスワードが違います。設定のWordPress欄を確認してください。")
                                                    << QStringLiteral("Incorrect password \"********\"");
    }

    // The document has an image and the dialog has an answer waiting, so a run that went on after
    // the failed check would show itself by an upload or by the dialog.
    void a_failed_check_stops_before_any_upload()
    {
        QFETCH(int, shape);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        TestEnv t;
        LoopbackServer server;
        QString url = server.url(QStringLiteral("/xmlrpc.php")).toString();
        ScriptedReply reply;
        switch (shape) {
        case 0: reply = fault_403(); break;
        case 1: reply = html_reply(200); break;
        case 2: url = QStringLiteral("http://127.0.0.1:%1/xmlrpc.php").arg(unused_loopback_port()); break;
        // With the body emptied, the detail has to come from the status line, "HTTP 403:
        // Forbidden". Compare the 405 case, where the plain-text body supplies the wording.
        case 4: reply = html_reply(403); reply.body.clear(); break;
        case 5: reply.status = 405; reply.headers = {{"Content-Type", "text/plain;charset=UTF-8"}};
                reply.body = "XML-RPC server accepts POST requests only."; break;
        // 405 is a fault code inside a proper XML-RPC answer here, unlike the case above, where it
        // is the HTTP status. Both must lead to the same advice.
        case 6: reply = xml_reply(xmlrpc::encode_fault(405, QStringLiteral("XML-RPC services are disabled on this site."))); break;
        case 7: break;  // unscripted: 404
        case 8: reply = xml_reply(xmlrpc::encode_fault(403, QStringLiteral("Incorrect password \"%1\"").arg(password))); break;
        }
        // Shape 2 goes to a port where nothing listens and shape 7 relies on the path being
        // unscripted.
        if (shape != 2 && shape != 7)
            server.reply("POST", "/xmlrpc.php", reply);
        t.write_file(QStringLiteral("a.png"), png_bytes);
        const QString doc = t.write_file(QStringLiteral("post.md"), "![a](a.png)\n本文");
        Penwick w(false, t.env());
        w.open_file_from_path(doc);
        set_blog_account(w, url, QStringLiteral("author"), password);

        ConsoleCapture captured;
        const auto dialog = answer_post_dialog({});
        w.post_to_wordpress();

        QVERIFY(!dialog->seen);
        // No dialog came, so the waiting helper is told to stop.
        dialog->stopped = true;
        // At most one and not exactly one: the unreachable shape goes to another port and leaves
        // no request here, while the others leave the account check.
        QVERIFY(server.requests().size() <= 1);
        for (const RecordedRequest &r : server.requests())
            QCOMPARE(xmlrpc::decode_call(r.body).method, QStringLiteral("wp.getUsersBlogs"));
        const auto *warning = t.prompts->last(QStringLiteral("warning"));
        QVERIFY(warning);
        // One failure gives one message box; a second warning or a question on top of it would
        // fail here.
        QCOMPARE(t.prompts->asked.size(), 1);
        QCOMPARE(warning->title, QStringLiteral("エラー"));
        // The two-argument form of arg() fills both places in one pass, so a percent sequence
        // inside the message could not be taken for a placeholder.
        QCOMPARE(warning->text, QStringLiteral("WordPressに接続できません。\n%1\n\n詳細: %2").arg(message, detail));
        QVERIFY(captured.contains(QStringLiteral("[WordPress] 接続確認エラー: ") + detail));
        QVERIFY(captured.lines().filter(QStringLiteral("アップロード")).isEmpty());
        // A run that failed its check must not leave a record behind, or the next one would start
        // from a post that was never made.
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("blog_posts.json"))));
        const QString shown = everything_shown(t, captured);
        QVERIFY2(!shown.contains(password), qPrintable(shown));
    }

    // The address has no scheme, so it is refused before a client exists. No server is set up, as
    // there is nothing to reach.
    void an_address_that_is_no_web_address_contacts_nothing()
    {
        TestEnv t;
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("本文"));
        set_blog_account(w, QStringLiteral("blog.example/xmlrpc.php"), QStringLiteral("author"), password);
        ConsoleCapture captured;
        const auto dialog = answer_post_dialog({});
        w.post_to_wordpress();
        QVERIFY(!dialog->seen);
        dialog->stopped = true;
        const QString error = QStringLiteral("The blog address must begin with http:// or https://");
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->text, QStringLiteral("WordPressへの投稿に失敗しました:\n") + error);
        // The same error is logged twice, first where the client could not be set up and then as
        // the outcome of the post.
        QVERIFY(captured.contains(QStringLiteral("Warning: Could not initialize WordPress client: ") + error));
        QVERIFY(captured.contains(QStringLiteral("[WordPress] 投稿エラー: ") + error));
    }
};

// Supplies main() with the application object that the windows and dialogs need. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestWordPressPost)
#include "tst_wordpress_post.moc"
