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
#include <QtTest>

namespace {

const QString script = QStringLiteral(PENWICK_SOURCE_DIR "/scripts/wordpress-server");

struct Server
{
    QString url;
    QString user;
    QString password;
};

QString value_text(const QVariant &v)
{
    return v.toString();
}

QStringList term_names(const QVariantList &terms, const QString &taxonomy)
{
    QStringList names;
    for (const QVariant &term : terms)
        if (term.toMap().value(QStringLiteral("taxonomy")).toString() == taxonomy)
            names << term.toMap().value(QStringLiteral("name")).toString();
    return names;
}

} // namespace

class TestWordPressServer : public QObject
{
    Q_OBJECT

    std::optional<Server> server_;
    bool started_here_ = false;

    XmlRpcResult ask(const QString &method, const QVariantList &extra)
    {
        const XmlRpcClient client(QUrl(server_->url));
        QVariantList params{blog::blog_id, server_->user, server_->password};
        params += extra;
        return client.call(method, params, std::chrono::seconds(30));
    }

private slots:
    void initTestCase()
    {
        QElapsedTimer clock;
        clock.start();
        QProcess start;
        start.start(script, {QStringLiteral("start")});
        const bool finished = start.waitForFinished(240000);
        const QString err = QString::fromUtf8(start.readAllStandardError()).trimmed();
        if (!finished || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
            if (!finished)
                start.kill();
            const QString why = QStringLiteral("the loopback WordPress could not be started (%1): %2")
                                    .arg(finished ? QStringLiteral("exit %1").arg(start.exitCode()) : QStringLiteral("no end in 240 s"),
                                         err);
            if (qEnvironmentVariableIsSet("PENWICK_REQUIRE_WORDPRESS"))
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        started_here_ = true;
        Server s;
        for (const QString &line : QString::fromUtf8(start.readAllStandardOutput()).split(QLatin1Char('\n'))) {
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

    void cleanupTestCase()
    {
        if (!started_here_)
            return;
        QProcess stop;
        stop.start(script, {QStringLiteral("stop")});
        QVERIFY(stop.waitForFinished(60000));
    }

    void a_document_with_images_becomes_a_post_with_media_and_featured_image()
    {
        TestEnv t;
        QImage png(64, 48, QImage::Format_RGB32);
        png.fill(Qt::darkCyan);
        QVERIFY(QDir().mkpath(t.path(QStringLiteral("doc/resources"))));
        QVERIFY(png.save(t.path(QStringLiteral("doc/resources/写真 1.png")), "PNG"));
        QImage jpeg(80, 60, QImage::Format_RGB32);
        jpeg.fill(Qt::darkRed);
        QVERIFY(jpeg.save(t.path(QStringLiteral("doc/resources/photo.jpg")), "JPEG"));
        const QString unique = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString new_category = QStringLiteral("Penwick試験") + unique;
        const QString title = QStringLiteral("Penwick 結合テスト ") + unique;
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
        QCOMPARE(w.current_file.value_or(QString()), doc);
        set_blog_account(w, server_->url, server_->user, server_->password);

        ConsoleCapture captured;
        PostDialogAnswer answer;
        answer.title = title;
        answer.categories = QStringLiteral("未分類, ") + new_category;
        answer.status = QStringLiteral("publish");
        const auto dialog = answer_post_dialog(answer);
        QElapsedTimer clock;
        clock.start();
        w.post_to_wordpress();
        qInfo("post with two uploads took %lld ms", qlonglong(clock.elapsed()));

        QVERIFY(dialog->seen);
        QVERIFY2(t.prompts->count(QStringLiteral("information")) == 1, qPrintable(captured.lines().join('\n')));
        QCOMPARE(t.prompts->last(QStringLiteral("information"))->title, QStringLiteral("投稿完了"));
        QCOMPARE(t.prompts->last(QStringLiteral("information"))->text,
                 QStringLiteral("WordPressに投稿しました。\nタイトル: %1\nステータス: publish").arg(title));
        const QList<int> media = uploaded_media_ids(captured.lines());
        QCOMPARE(media.size(), 2);
        for (const QString &line : captured.lines())
            QVERIFY2(!line.contains(server_->password), "the password reached the console");

        // Read the post back.
        const XmlRpcResult posts = ask(QStringLiteral("wp.getPosts"),
                                       {QVariantMap{{QStringLiteral("post_type"), QStringLiteral("post")},
                                                    {QStringLiteral("number"), 20}}});
        QVERIFY2(posts.ok(), qPrintable(posts.error));
        QString post_id;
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
        QVERIFY2(!content.contains(QStringLiteral("<img")) && !content.contains(QStringLiteral("resources/"))
                     && !content.contains(QStringLiteral("前")) && !content.contains(QStringLiteral("後")),
                 qPrintable(content));
        QCOMPARE(term_names(post.value(QStringLiteral("terms")).toList(), QStringLiteral("category")).size(), 2);
        QVERIFY(term_names(post.value(QStringLiteral("terms")).toList(), QStringLiteral("category")).contains(new_category));
        QVERIFY(term_names(post.value(QStringLiteral("terms")).toList(), QStringLiteral("category"))
                    .contains(QStringLiteral("未分類")));
        const QVariantMap thumbnail = post.value(QStringLiteral("post_thumbnail")).toMap();
        QCOMPARE(thumbnail.value(QStringLiteral("attachment_id")).toString().toInt(), media.at(0));

        // Both media items exist, each with the type of its file.
        const QStringList types{QStringLiteral("image/png"), QStringLiteral("image/jpeg")};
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

    void a_wrong_password_is_reported_as_the_blog_says_without_the_password()
    {
        TestEnv t;
        Penwick w(false, t.env());
        w.editor->setPlainText(QStringLiteral("本文"));
        const QString wrong = QStringLiteral("wrong-") + server_->password;
        set_blog_account(w, server_->url, server_->user, wrong);
        ConsoleCapture captured;
        const auto dialog = answer_post_dialog({});
        w.post_to_wordpress();
        QVERIFY(dialog->seen);
        const auto *warning = t.prompts->last(QStringLiteral("warning"));
        QVERIFY(warning);
        QCOMPARE(warning->text, QStringLiteral("WordPressへの投稿に失敗しました:\nIncorrect username or password."));
        QVERIFY(captured.contains(QStringLiteral("[WordPress] 投稿エラー: Incorrect username or password.")));
        for (const QString &line : captured.lines())
            QVERIFY(!line.contains(wrong));
    }
};

QTEST_MAIN(TestWordPressServer)
#include "tst_wordpress_server.moc"
