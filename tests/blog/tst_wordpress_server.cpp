// Posts a document to a real WordPress on loopback (scripts/wordpress-server) and reads the post
// back over XML-RPC. Skipped only when the server cannot be started; where
// PENWICK_REQUIRE_WORDPRESS is set (CI), that is a failure instead.
#include "app/penwick.h"
#include "blog/blog_constants.h"
#include "blog/xmlrpc_client.h"
#include "editor/drag_drop_text_edit.h"
#include "support/blog_post.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The path is joined at compile time from PENWICK_SOURCE_DIR, so the tests find the script
// whatever directory they run in. initTestCase() runs it with "start" and cleanupTestCase() with
// "stop".
const QString script = QStringLiteral(PENWICK_SOURCE_DIR "/scripts/wordpress-server");

// The account the start script prints as NAME=value lines. initTestCase() fills it once; the tests
// hand it to the window and also use it for their own requests in ask().
struct Server
{
    QString url;
    QString user;
    QString password;
};

// Goes through QVariant so that an id reads the same whether the server sent it as a string or as
// an integer.
QString value_text(const QVariant &v)
{
    return v.toString();
}

// A post's terms arrive as one list with categories and tags mixed, so the taxonomy field sorts
// them apart. The names keep the order of the reply, and no match gives an empty list.
QStringList term_names(const QVariantList &terms, const QString &taxonomy)
{
    QStringList names;
    for (const QVariant &term : terms)
        if (term.toMap().value(QStringLiteral("taxonomy")).toString() == taxonomy)
            names << term.toMap().value(QStringLiteral("name")).toString();
    return names;
}

} // namespace

// The test functions share one running server and nothing else: each makes its own TestEnv and
// window, and puts a timestamp in its titles so that posts left by earlier runs cannot be mistaken
// for its own. They use server_ unchecked, because Qt Test runs no test function once
// initTestCase() has failed or skipped.
class TestWordPressServer : public QObject
{
    Q_OBJECT

    std::optional<Server> server_;
    // Qt Test calls cleanupTestCase() even after initTestCase() failed or skipped. This flag tells
    // it whether there is a server to stop.
    bool started_here_ = false;

    // Sends a request past the window, so that what Penwick did is judged by the server's own
    // answer. The wp.* methods used here take blog id, user and password first, in that order;
    // extra holds just what follows them. It always logs in with the right account from server_,
    // whatever the window under test was given.
    XmlRpcResult ask(const QString &method, const QVariantList &extra)
    {
        const XmlRpcClient client(QUrl(server_->url));
        QVariantList params{blog::blog_id, server_->user, server_->password};
        params += extra;
        return client.call(method, params, std::chrono::seconds(30));
    }

    // Asks for every status, so that scheduled posts are found too, and sorts by ID because a
    // scheduled post's date lies ahead and would put it before newer ones. A failed request is
    // logged and gives an empty list, which the callers then see as "not found".
    QVariantList recent_posts()
    {
        const XmlRpcResult posts = ask(QStringLiteral("wp.getPosts"),
                                       {QVariantMap{{QStringLiteral("post_type"), QStringLiteral("post")},
                                                    {QStringLiteral("post_status"), QStringLiteral("any")},
                                                    {QStringLiteral("orderby"), QStringLiteral("ID")},
                                                    {QStringLiteral("order"), QStringLiteral("DESC")},
                                                    {QStringLiteral("number"), 50}}});
        if (!posts.ok())
            qWarning("wp.getPosts: %s", qPrintable(posts.error));
        return posts.value.toList();
    }

    // A failed request, for example for the id 0 that post_id_titled() gives when nothing matches,
    // is logged and returns an empty map. The comparisons in the tests then fail on the missing
    // fields.
    QVariantMap get_post(int id)
    {
        const XmlRpcResult got = ask(QStringLiteral("wp.getPost"), {id});
        if (!got.ok())
            qWarning("wp.getPost: %s", qPrintable(got.error));
        return got.value.toMap();
    }

    // The address under which the blog serves the uploaded file, which is what an inline image
    // must have as its src. It is empty if the item cannot be read.
    QString media_link(int id)
    {
        return ask(QStringLiteral("wp.getMediaItem"), {id}).value.toMap().value(QStringLiteral("link")).toString();
    }

    // The large number asks for the whole library instead of one page of it, as the tests compare
    // totals before and after posting. A failed request gives -1, to be told from an empty
    // library's 0.
    int media_count()
    {
        const XmlRpcResult library = ask(QStringLiteral("wp.getMediaLibrary"), {QVariantMap{{QStringLiteral("number"), 10000}}});
        if (!library.ok())
            return -1;
        return int(library.value.toList().size());
    }

    // The number of the newest post with this title.
    int post_id_titled(const QString &title)
    {
        // The list runs from the highest ID down, so the first match is the newest post. The title
        // has to match exactly.
        for (const QVariant &p : recent_posts())
            if (p.toMap().value(QStringLiteral("post_title")).toString() == title)
                return p.toMap().value(QStringLiteral("post_id")).toString().toInt();
        // WordPress numbers its posts from 1, so 0 is free to mean that no post matched.
        return 0;
    }

private slots:
    // Runs the start script to its end, judges it by how it exited, then picks the account out of
    // its output. server_ is filled last, once the account is known to be complete.
    void initTestCase()
    {
        QElapsedTimer clock;
        clock.start();
        QProcess start;
        start.start(script, {QStringLiteral("start")});
        // The script has to end by itself and leave the server running behind it. The wait is
        // limited to four minutes.
        const bool finished = start.waitForFinished(240000);
        const QString err = QString::fromUtf8(start.readAllStandardError()).trimmed();
        // An exit code means something only after a normal exit, so a crash is tested for
        // separately.
        if (!finished || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
            if (!finished)
                start.kill();
            // Both texts go in through a single arg() call. With two chained calls, a "%2" inside
            // the first text would be taken for a placeholder.
            const QString why = QStringLiteral("the loopback WordPress could not be started (%1): %2")
                                    .arg(finished ? QStringLiteral("exit %1").arg(start.exitCode()) : QStringLiteral("no end in 240 s"),
                                         err);
            // QFAIL returns from the function, so the QSKIP below is reached only when the
            // variable is not set.
            if (qEnvironmentVariableIsSet("PENWICK_REQUIRE_WORDPRESS"))
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        // Set before the output is read: if the account turns out to be incomplete, the check
        // below leaves this function, and the server that is already up must still be stopped.
        started_here_ = true;
        Server s;
        for (const QString &line : QString::fromUtf8(start.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            // The line is split at its first "=" only. The value is everything from field 1 on, so
            // WORDPRESS_PASSWORD=a=b gives "a=b". Lines with other keys are passed over.
            const QString key = line.section(QLatin1Char('='), 0, 0);
            const QString value = line.section(QLatin1Char('='), 1);
            if (key == QLatin1String("WORDPRESS_URL"))
                s.url = value;
            else if (key == QLatin1String("WORDPRESS_USER"))
                s.user = value;
            else if (key == QLatin1String("WORDPRESS_PASSWORD"))
                s.password = value;
        }
        QVERIFY2(!s.url.isEmpty() && !s.password.isEmpty(), "the server script printed no account");
        server_ = s;
        qInfo("loopback WordPress up after %lld ms", qlonglong(clock.elapsed()));
    }

    // Runs after the last test, and also when initTestCase() gave up, in which case there is
    // nothing to stop.
    void cleanupTestCase()
    {
        if (!started_here_)
            return;
        QProcess stop;
        stop.start(script, {QStringLiteral("stop")});
        QVERIFY(stop.waitForFinished(60000));
    }

    // Goes through the window's own posting path with both dialogs answered by helpers, then reads
    // the post back with ask(). inline_images is not set here, so the images should reach the
    // media library and the featured image but not the text of the post.
    void a_document_with_images_becomes_a_post_with_media_and_featured_image()
    {
        TestEnv t;
        // The two files differ in format so that the type check at the end can tell them apart.
        // The PNG's name has a blank and non-ASCII characters, which must survive the Markdown
        // link and the upload.
        QImage png(64, 48, QImage::Format_RGB32);
        png.fill(Qt::darkCyan);
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("doc/resources"))));
        QVERIFY(png.save(t.path(QStringLiteral("doc/resources/写真 1.png")), "PNG"));
        QImage jpeg(80, 60, QImage::Format_RGB32);
        jpeg.fill(Qt::darkRed);
        QVERIFY(jpeg.save(t.path(QStringLiteral("doc/resources/photo.jpg")), "JPEG"));
        // Milliseconds since 1970 make the title and the category new on each run, even on a blog
        // that keeps the posts of earlier ones.
        const QString unique = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString new_category = QStringLiteral("Penwick試験") + unique;
        const QString title = QStringLiteral("Penwick 結合テスト ") + unique;
        // One image stands on its own line with a quoted path, the other inside a sentence with a
        // "./" path. The footnote and the table are there to show that Markdown extensions are
        // turned into HTML before posting.
        const QString text = QStringLiteral(
            "# 見出し\n\n"
            "![写真](\"resources/写真 1.png\")\n"
            "本文の段落です。脚注があります[^1]。\n\n"
            "前 ![jpeg](./resources/photo.jpg) 後\n\n"
            "| 列A | 列B |\n|---|---|\n| 1 | 2 |\n\n"
            "[^1]: 脚注の本文。\n");
        const QString doc = t.write_file(QStringLiteral("doc/post.md"), text.toUtf8());

        Penwick w(false, t.env());
        w.open_file_from_path(doc);
        // The image links in the text are relative, so the window must have taken the document as
        // its current file before it posts.
        QCOMPARE(w.current_file.value_or(QString()), doc);
        set_blog_account(w, server_->url, server_->user, server_->password);

        // Has to exist before posting starts: the ids of the uploads are read from the console
        // lines it collects.
        ConsoleCapture captured;
        PostDialogAnswer answer;
        answer.title = title;
        // Names are separated by commas. The second one cannot exist yet because of its timestamp,
        // so posting has to create it.
        answer.categories = QStringLiteral("未分類, ") + new_category;
        answer.status = QStringLiteral("publish");
        // The answers must be in place before post_to_wordpress(), since both dialogs open and
        // close within that call. The returned records tell afterwards what was shown.
        const auto dialog = answer_post_dialog(answer);
        const auto result = answer_post_result();
        QElapsedTimer clock;
        clock.start();
        w.post_to_wordpress();
        qInfo("post with two uploads took %lld ms", qlonglong(clock.elapsed()));

        QVERIFY(dialog->seen);
        QVERIFY2(result->seen, qPrintable(captured.lines().join('\n')));
        QCOMPARE(result->window_title, QStringLiteral("投稿完了"));
        // Only the start is compared, as the rest of the address depends on the server.
        QVERIFY2(result->text.startsWith(QStringLiteral("WordPressに投稿しました。\nタイトル: %1\nステータス: publish\nURL: http://")
                                             .arg(title)),
                 qPrintable(result->text));
        QVERIFY(result->left_out.isEmpty());
        // The later checks rely on the order of these ids: position 0 is the PNG, which comes
        // first in the text, and position 1 the JPEG.
        const QList<int> media = uploaded_media_ids(captured.lines());
        QCOMPARE(media.size(), 2);
        for (const QString &line : captured.lines())
            QVERIFY2(!line.contains(server_->password), "the password reached the console");

        // Read the post back.
        // Newest made first: a blog used for many runs holds scheduled posts dated later than this.
        const XmlRpcResult posts = ask(QStringLiteral("wp.getPosts"),
                                       {QVariantMap{{QStringLiteral("post_type"), QStringLiteral("post")},
                                                    {QStringLiteral("orderby"), QStringLiteral("ID")},
                                                    {QStringLiteral("order"), QStringLiteral("DESC")},
                                                    {QStringLiteral("number"), 20}}});
        QVERIFY2(posts.ok(), qPrintable(posts.error));
        QString post_id;
        // The loop does not stop at a match; the timestamp in the title leaves only one post that
        // can match.
        for (const QVariant &p : posts.value.toList())
            if (p.toMap().value(QStringLiteral("post_title")).toString() == title)
                post_id = value_text(p.toMap().value(QStringLiteral("post_id")));
        QVERIFY2(!post_id.isEmpty(), "the new post is not listed");
        const XmlRpcResult got = ask(QStringLiteral("wp.getPost"), {post_id.toInt()});
        QVERIFY2(got.ok(), qPrintable(got.error));
        const QVariantMap post = got.value.toMap();
        QCOMPARE(post.value(QStringLiteral("post_title")).toString(), title);
        QCOMPARE(post.value(QStringLiteral("post_status")).toString(), QStringLiteral("publish"));
        const QString content = post.value(QStringLiteral("post_content")).toString();
        QVERIFY2(content.contains(QStringLiteral("<h1>見出し</h1>")), qPrintable(content));
        QVERIFY2(content.contains(QStringLiteral("本文の段落です。")), qPrintable(content));
        QVERIFY2(content.contains(QStringLiteral("<table>")) && content.contains(QStringLiteral("<td>2</td>")),
                 qPrintable(content));
        QVERIFY2(content.contains(QStringLiteral("脚注の本文。")) && content.contains(QStringLiteral("fn")),
                 qPrintable(content));
        // No trace of either image may remain. The sentence around the JPEG goes with it, hence no
        // 前 or 後, while the text on the line below the PNG stays, as checked above.
        QVERIFY2(!content.contains(QStringLiteral("<img")) && !content.contains(QStringLiteral("resources/"))
                     && !content.contains(QStringLiteral("前")) && !content.contains(QStringLiteral("後")),
                 qPrintable(content));
        // The count of two rules out a stray extra category. The names are then looked up one by
        // one, since their order does not matter.
        QCOMPARE(term_names(post.value(QStringLiteral("terms")).toList(), QStringLiteral("category")).size(), 2);
        QVERIFY(term_names(post.value(QStringLiteral("terms")).toList(), QStringLiteral("category")).contains(new_category));
        QVERIFY(term_names(post.value(QStringLiteral("terms")).toList(), QStringLiteral("category"))
                    .contains(QStringLiteral("未分類")));
        // The first image of the document becomes the featured image. Without one, the map would
        // be empty and the id 0, which matches no upload.
        const QVariantMap thumbnail = post.value(QStringLiteral("post_thumbnail")).toMap();
        QCOMPARE(thumbnail.value(QStringLiteral("attachment_id")).toString().toInt(), media.at(0));

        // Both media items exist, each with the type of its file.
        const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/jpeg")};
        // types is in the same order as media, so position i must name the same file in both.
        for (int i = 0; i < 2; ++i) {
            const XmlRpcResult item = ask(QStringLiteral("wp.getMediaItem"), {media.at(i)});
            QVERIFY2(item.ok(), qPrintable(item.error));
            const QVariantMap m = item.value.toMap();
            QCOMPARE(m.value(QStringLiteral("attachment_id")).toString().toInt(), media.at(i));
            QCOMPARE(m.value(QStringLiteral("type")).toString(), types.at(i));
            QVERIFY2(m.value(QStringLiteral("link")).toString().contains(QStringLiteral("/wp-content/uploads/")),
                     qPrintable(m.value(QStringLiteral("link")).toString()));
        }
    }

    // Post, then post the same document again with one image changed: the same post is updated,
    // only the changed image goes up, images stay inline at their media addresses.
    void posting_again_updates_the_post_and_sends_only_the_changed_image()
    {
        TestEnv t;
        QImage one(40, 30, QImage::Format_RGB32);
        one.fill(Qt::darkGreen);
        QImage two(50, 20, QImage::Format_RGB32);
        two.fill(Qt::darkBlue);
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("doc"))));
        QVERIFY(one.save(t.path(QStringLiteral("doc/one.png")), "PNG"));
        QVERIFY(two.save(t.path(QStringLiteral("doc/two.png")), "PNG"));
        const QString unique = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString doc = t.write_file(QStringLiteral("doc/trip.md"),
                                         "# 旅\n\n![一枚目](one.png)\n\n文中の ![二枚目](two.png) 画像。\n");
        Penwick w(false, t.env());
        w.open_file_from_path(doc);
        set_blog_account(w, server_->url, server_->user, server_->password);
        // The library may hold pictures from other tests and runs, so only the growth from this
        // number is checked: 2 after the first posting, 3 after the second.
        const int media_before = media_count();

        PostDialogAnswer first;
        first.title = QStringLiteral("往復 ") + unique;
        first.tags = QStringLiteral("旅行") + unique;
        first.status = QStringLiteral("publish");
        // Unlike in the test above, the images are to stay in the text, each with its media
        // address as src.
        first.inline_images = true;
        answer_post_dialog(first);
        const auto first_result = answer_post_result();
        ConsoleCapture first_console;
        w.post_to_wordpress();
        QVERIFY2(first_result->seen, qPrintable(first_console.lines().join('\n')));
        const QList<int> first_media = uploaded_media_ids(first_console.lines());
        QVariantMap post;
        QCOMPARE(first_media.size(), 2);
        QCOMPARE(media_count(), media_before + 2);
        // Looked up on the server by title, so a post that was never made gives 0 and fails here
        // instead of further down.
        const int post_id = post_id_titled(first.title.value());
        QVERIFY2(post_id > 0, qPrintable(first_result->text));
        post = get_post(post_id);
        // The address shown to the user has to be the one the server itself gives for this post.
        QVERIFY2(first_result->text.endsWith(post.value(QStringLiteral("link")).toString()), qPrintable(first_result->text));

        QString content = post.value(QStringLiteral("post_content")).toString();
        for (int i = 0; i < 2; ++i) {
            const QString link = media_link(first_media.at(i));
            QVERIFY2(content.contains(QStringLiteral("src=\"%1\"").arg(link)), qPrintable(content + "\n" + link));
        }
        QVERIFY2(content.contains(QStringLiteral("alt=\"二枚目\"")) && content.contains(QStringLiteral("文中の")),
                 qPrintable(content));
        QCOMPARE(term_names(post.value(QStringLiteral("terms")).toList(), QStringLiteral("post_tag")),
                 QStringList{QStringLiteral("旅行") + unique});

        // One image changed, the text and the tags too.
        two.fill(Qt::darkYellow);
        // The picture keeps its path and its 50 by 20 pixels and differs only in colour. one.png
        // is not touched, so it must not go up again.
        QVERIFY(two.save(t.path(QStringLiteral("doc/two.png")), "PNG"));
        // The new sentence is put into the editor only; the test does not write it to trip.md.
        // Finding it on the blog later shows that the editor's text was posted.
        w.editor->setPlainText(QStringLiteral("# 旅\n\n![一枚目](one.png)\n\n文中の ![二枚目](two.png) 画像。\n\n追記しました。\n"));
        // Only the title and the tags are answered this time. Status and inline images are left
        // alone, yet the checks below still expect a published post with both images in its text.
        PostDialogAnswer second;
        second.title = QStringLiteral("往復（改訂） ") + unique;
        second.tags = QStringLiteral("改訂") + unique;
        const auto dialog = answer_post_dialog(second);
        const auto second_result = answer_post_result();
        // A capture of its own, begun after the first posting, so that the ids of the first two
        // uploads are not counted again.
        ConsoleCapture second_console;
        QElapsedTimer clock;
        clock.start();
        w.post_to_wordpress();
        qInfo("update with one changed image took %lld ms", qlonglong(clock.elapsed()));
        QVERIFY2(second_result->seen, qPrintable(second_console.lines().join('\n')));
        // The dialog must recognise the document as already posted and start out with the title
        // used the first time. value(0) gives an empty string for an empty list, so a missing
        // title fails the comparison instead of crashing.
        QVERIFY(dialog->update_offered);
        QCOMPARE(dialog->initial_values.value(0), first.title.value());
        QCOMPARE(second_result->window_title, QStringLiteral("投稿完了"));
        QVERIFY(second_result->text.startsWith(QStringLiteral("WordPressの投稿を更新しました。")));
        // The new title leads to the old number: the post was changed in place.
        QCOMPARE(post_id_titled(second.title.value()), post_id);
        const QList<int> second_media = uploaded_media_ids(second_console.lines());
        QCOMPARE(second_media.size(), 1);
        // Two pictures from the first posting and one from this one. The replaced picture stays in
        // the library; if it were deleted, the growth would be 2.
        QCOMPARE(media_count(), media_before + 3);

        post = get_post(post_id);
        QCOMPARE(post.value(QStringLiteral("post_title")).toString(), second.title.value());
        QCOMPARE(post.value(QStringLiteral("post_status")).toString(), QStringLiteral("publish"));
        content = post.value(QStringLiteral("post_content")).toString();
        QVERIFY2(content.contains(QStringLiteral("追記しました。")), qPrintable(content));
        // The unchanged picture keeps the address of its first upload, while the changed one must
        // point to the new upload.
        QVERIFY2(content.contains(QStringLiteral("src=\"%1\"").arg(media_link(first_media.at(0)))), qPrintable(content));
        QVERIFY2(content.contains(QStringLiteral("src=\"%1\"").arg(media_link(second_media.at(0)))), qPrintable(content));
        // The list must hold the new tag alone: an update replaces the tags and does not add to
        // them.
        QCOMPARE(term_names(post.value(QStringLiteral("terms")).toList(), QStringLiteral("post_tag")),
                 QStringList{QStringLiteral("改訂") + unique});
        QCOMPARE(post.value(QStringLiteral("post_thumbnail")).toMap().value(QStringLiteral("attachment_id")).toString().toInt(),
                 first_media.at(0));
        // No second post under either title.
        int same = 0;
        // Both titles end with the same timestamp, so a post wrongly made by the second run would
        // be counted too and give 2.
        for (const QVariant &p : recent_posts())
            if (p.toMap().value(QStringLiteral("post_title")).toString().endsWith(unique))
                ++same;
        QCOMPARE(same, 1);
    }

    void a_scheduled_post_waits_for_its_time()
    {
        TestEnv t;
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("予約した投稿です。"));
        set_blog_account(w, server_->url, server_->user, server_->password);
        const QDateTime when = QDateTime::currentDateTime().addDays(3);
        // Cuts the seconds off, so 14:05:37 becomes 14:05:00. The message shows the time to the
        // minute, and the last check compares this value exactly with the post's date.
        const QDateTime minute(when.date(), QTime(when.time().hour(), when.time().minute()));
        PostDialogAnswer answer;
        answer.title = QStringLiteral("予約 ") + QString::number(QDateTime::currentMSecsSinceEpoch());
        answer.status = QStringLiteral("future");
        answer.scheduled = minute;
        answer_post_dialog(answer);
        const auto result = answer_post_result();
        w.post_to_wordpress();
        QVERIFY(result->seen);
        QVERIFY2(result->text.contains(QStringLiteral("ステータス: future\n公開予定: ") + minute.toString(QStringLiteral("yyyy/MM/dd HH:mm"))),
                 qPrintable(result->text));
        // recent_posts() asks for any status, so the lookup by title finds a post that is not yet
        // public.
        const QVariantMap post = get_post(post_id_titled(answer.title.value()));
        QCOMPARE(post.value(QStringLiteral("post_title")).toString(), answer.title.value());
        // XML-RPC shows a scheduled post as "publish" with a date ahead; the blog's list of
        // scheduled posts is where it must be.
        const XmlRpcResult scheduled = ask(QStringLiteral("wp.getPosts"),
                                           {QVariantMap{{QStringLiteral("post_type"), QStringLiteral("post")},
                                                        {QStringLiteral("post_status"), QStringLiteral("future")},
                                                        {QStringLiteral("number"), 50}}});
        QVERIFY2(scheduled.ok(), qPrintable(scheduled.error));
        // The titles are gathered first so that a failure can print the whole list.
        QStringList titles;
        for (const QVariant &p : scheduled.value.toList())
            titles << p.toMap().value(QStringLiteral("post_title")).toString();
        QVERIFY2(titles.contains(answer.title.value()), qPrintable(titles.join(", ")));
        // Both sides are compared in UTC, which keeps the time zones of the blog and of this
        // machine out of it.
        QCOMPARE(post.value(QStringLiteral("post_date_gmt")).toDateTime().toUTC(), minute.toUTC());
    }

    // The login must be tried before the post dialog opens and before any picture is sent. The
    // document has an image so that there would be something to upload.
    void a_wrong_password_is_refused_before_any_upload()
    {
        TestEnv t;
        QImage png(16, 16, QImage::Format_RGB32);
        png.fill(Qt::red);
        QVERIFY(png.save(t.path(QStringLiteral("a.png")), "PNG"));
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("![a](a.png)\n本文"));
        // The prefix makes it differ from the right password for certain and gives the console
        // check below a text to look for.
        const QString wrong = QStringLiteral("wrong-") + server_->password;
        set_blog_account(w, server_->url, server_->user, wrong);
        // ask() uses the right account from server_, so counting works although the window has the
        // wrong password.
        const int media_before = media_count();
        ConsoleCapture captured;
        const auto dialog = answer_post_dialog({});
        w.post_to_wordpress();
        QVERIFY(!dialog->seen);
        // The dialog never came up, so the answer prepared for it is marked as stopped.
        dialog->stopped = true;
        const auto *warning = t.prompts->last(QStringLiteral("warning"));
        QVERIFY(warning);
        // The advice for the user comes first, then the server's own words after 詳細.
        QCOMPARE(warning->text, QStringLiteral("WordPressに接続できません。\nパスワードが違います。設定のWordPress欄を確認してください。"
                                               "\n\n詳細: Incorrect username or password."));
        QVERIFY(captured.contains(QStringLiteral("[WordPress] 接続確認エラー: Incorrect username or password.")));
        QCOMPARE(media_count(), media_before);
        for (const QString &line : captured.lines())
            QVERIFY(!line.contains(wrong));
    }
};

// QTEST_MAIN creates a QApplication, which the Penwick window needs. The .moc include has to
// follow because the class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestWordPressServer)
#include "tst_wordpress_server.moc"
