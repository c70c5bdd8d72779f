// What is remembered between posts (blog_posts.json) and how the account check before any
// upload reads the blog's answer.
#include "blog/account_check.h"
#include "blog/post_record.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// The book tests write a file and read it back through a second BlogPostBook, so they cover the
// stored format and not just the object in memory. The account check tests fill in an XmlRpcResult
// by hand and need no server.
class TestPostRecord : public QObject
{
    Q_OBJECT

private slots:
    void records_match_by_document_and_blog()
    {
        TestEnv t;
        const QString doc = t.write_file(QStringLiteral("docs/日記.md"), "x");
        const QString other = t.write_file(QStringLiteral("docs/other.md"), "y");
        QVERIFY(QFile::link(doc, t.path(QStringLiteral("link.md"))));
        const QString file = t.path(QStringLiteral("blog_posts.json"));
        const QString blog = QStringLiteral("https://blog.example/xmlrpc.php");

        // The file does not exist yet. Reading it gives an empty book, so a first post needs no
        // special case.
        BlogPostBook book = BlogPostBook::read(file);
        QVERIFY(!book.record(doc, blog));
        BlogPostRecord record;
        record.post_id = QStringLiteral("12");
        record.link = QStringLiteral("https://blog.example/?p=12");
        // Media are filed under the hash of the image bytes. The 64 characters have the length
        // that file_content_hash returns.
        record.media.insert(QString(64, QLatin1Char('a')), BlogMedia{5, QStringLiteral("https://blog.example/a.png")});
        // Three scopes meet in one book: a record belongs to a document and a blog together, the
        // dialog fields belong to a document alone, and the inline image setting holds for the
        // whole book.
        book.set_record(doc, blog, record);
        PostFields fields;
        fields.title = QStringLiteral("旅の記録");
        fields.status = QStringLiteral("future");
        fields.scheduled = QDateTime(QDate(2031, 1, 2), QTime(9, 15));
        fields.tags = QStringLiteral("旅, 写真");
        // The line break is deliberate: a multi-line excerpt has to survive the trip through the
        // file.
        fields.excerpt = QStringLiteral("二行の\n抜粋");
        book.set_fields(doc, fields);
        book.set_inline_images(true);
        QString error;
        QVERIFY2(book.write(&error), qPrintable(error));

        const BlogPostBook again = BlogPostBook::read(file);
        // The same document by another path, the same blog written differently.
        for (const QString &path : {doc, t.path(QStringLiteral("docs/../docs/日記.md")), t.path(QStringLiteral("link.md"))})
            for (const QString &url : {blog, QStringLiteral(" https://user@BLOG.example/xmlrpc.php/ "),
                                       QStringLiteral("https://blog.example/xmlrpc.php#top")}) {
                // Reached for nine pairs of path and address. Paths match through ".." and
                // symbolic links. Addresses match despite outer spaces, a user name, capitals in
                // the host, a trailing slash or a fragment.
                const std::optional<BlogPostRecord> found = again.record(path, url);
                QVERIFY2(found, qPrintable(path + QLatin1Char(' ') + url));
                QCOMPARE(found->post_id, QStringLiteral("12"));
                QCOMPARE(found->link, record.link);
                QCOMPARE(found->media.value(QString(64, QLatin1Char('a'))).id, 5);
                QCOMPARE(found->media.value(QString(64, QLatin1Char('a'))).url, QStringLiteral("https://blog.example/a.png"));
            }
        QVERIFY(!again.record(other, blog));
        // The scheme is part of what identifies a blog, and so is the path, as the next check
        // shows: two blogs may share one host.
        QVERIFY(!again.record(doc, QStringLiteral("http://blog.example/xmlrpc.php")));
        QVERIFY(!again.record(doc, QStringLiteral("https://blog.example/blog/xmlrpc.php")));
        const std::optional<PostFields> kept = again.fields(doc);
        QVERIFY(kept);
        QCOMPARE(kept->title, fields.title);
        QCOMPARE(kept->status, fields.status);
        QCOMPARE(kept->scheduled, fields.scheduled);
        QCOMPARE(kept->tags, fields.tags);
        QCOMPARE(kept->excerpt, fields.excerpt);
        QVERIFY(!again.fields(other));
        QVERIFY(again.inline_images());
        // Nothing of a password or the document's text in the file.
        QVERIFY(!t.read_file(QStringLiteral("blog_posts.json")).contains("\"x\""));
    }

    void a_damaged_or_strange_file_is_kept_aside_and_read_as_empty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("kept_aside");
        QTest::newRow("broken JSON") << QByteArray("{\"documents\": {") << true;
        // Well-formed JSON, but not an object at the top, so it is treated like a broken file.
        QTest::newRow("an array") << QByteArray("[1, 2]") << true;
        // The top level is an object here, so the file is not set aside. Members of the wrong kind
        // are passed over and the defaults apply.
        QTest::newRow("members of the wrong kind")
            << QByteArray("{\"inline_images\": \"yes\", \"documents\": {\"/d.md\": {\"posts\": [], \"dialog\": 3}}}")
            << false;
        // An id given as text, a negative id and an entry that is no object are dropped one by
        // one. h4 survives because its id is a whole number, even though its url is not text. The
        // numeric post_id is read as empty.
        QTest::newRow("bad media entries")
            << QByteArray("{\"documents\": {\"/d.md\": {\"posts\": {\"http://b/xmlrpc.php\": {\"post_id\": 7, "
                          "\"media\": {\"h1\": {\"id\": \"5\"}, \"h2\": {\"id\": -1}, \"h3\": [], "
                          "\"h4\": {\"id\": 9, \"url\": 1}}}}}}}")
            << false;
    }

    void a_damaged_or_strange_file_is_kept_aside_and_read_as_empty()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, kept_aside);
        TestEnv t;
        const QString file = t.write_file(QStringLiteral("blog_posts.json"), content);
        // Has to exist before the book is read, since that is when the warning about a damaged
        // file is printed.
        ConsoleCapture captured;
        BlogPostBook book = BlogPostBook::read(file);
        QVERIFY(!book.inline_images());
        QVERIFY(!book.fields(QStringLiteral("/d.md")));
        const std::optional<BlogPostRecord> record = book.record(QStringLiteral("/d.md"), QStringLiteral("http://b/xmlrpc.php"));
        // Not every row leaves a record behind, so its content is checked only where there is one.
        if (record) {
            QVERIFY(record->post_id.isEmpty());
            QCOMPARE(record->media.size(), 1);  // only the entry with a whole media number
            QCOMPARE(record->media.value(QStringLiteral("h4")).id, 9);
        }

        // A book that started from unusable content must still take a record, write it and give it
        // back on the next read.
        book.set_record(QStringLiteral("/d.md"), QStringLiteral("http://b/xmlrpc.php"),
                        BlogPostRecord{QStringLiteral("3"), {}, {}});
        QString error;
        QVERIFY2(book.write(&error), qPrintable(error));
        QCOMPARE(BlogPostBook::read(file).record(QStringLiteral("/d.md"), QStringLiteral("http://b/xmlrpc.php"))->post_id,
                 QStringLiteral("3"));
        // The copy's name ends in a part that varies, hence the wildcard. It holds the original
        // bytes, so nothing is lost when the new file is written.
        const QStringList aside = QDir(t.dir.path()).entryList({QStringLiteral("blog_posts.json.damaged-*")});
        QCOMPARE(aside.size(), kept_aside ? 1 : 0);
        if (kept_aside)
            QCOMPARE(t.read_file(aside.first()), content);
        QCOMPARE(captured.lines().join(QLatin1Char('\n')).contains(QStringLiteral("[blog] blog_posts.json is damaged")),
                 kept_aside);
    }

    void the_account_check_names_the_next_step_data()
    {
        QTest::addColumn<int>("http_status");
        QTest::addColumn<int>("fault");      // 0: no fault
        QTest::addColumn<bool>("malformed");
        QTest::addColumn<bool>("list");      // the answer is a list of blogs
        QTest::addColumn<QString>("expected");

        const QString no_xmlrpc = blog::no_xmlrpc_text;
        const QString blocked = blog::no_xmlrpc_text + QLatin1Char('\n') + blog::application_password_hint;
        QTest::newRow("the user's blogs") << 200 << 0 << false << true << QString();
        // An XML-RPC fault arrives inside an ordinary HTTP 200 answer, so the status says nothing
        // here and the fault code decides.
        QTest::newRow("wrong password") << 200 << 403 << false << false << blog::wrong_password_text;
        QTest::newRow("XML-RPC switched off") << 200 << 405 << false << false << blocked;
        QTest::newRow("not WordPress: unknown method") << 200 << -32601 << false << false << no_xmlrpc;
        QTest::newRow("some other answer") << 200 << 0 << false << false << no_xmlrpc;
        QTest::newRow("an HTML page") << 200 << 0 << true << false << no_xmlrpc;
        // The same number as the wrong password fault, but as an HTTP status. It then means that
        // the host refused the request before any login, so the text is a different one.
        QTest::newRow("HTTP 403 from the host") << 403 << 0 << false << false << blocked;
        QTest::newRow("HTTP 405") << 405 << 0 << false << false << blocked;
        QTest::newRow("HTTP 404") << 404 << 0 << false << false << no_xmlrpc;
        QTest::newRow("redirect elsewhere") << 301 << 0 << false << false << no_xmlrpc;
        QTest::newRow("HTTP 503") << 503 << 0 << false << false << blog::server_error_text;
        // Status 0 stands for a request that got no HTTP answer at all.
        QTest::newRow("no answer") << 0 << 0 << false << false << blog::unreachable_text;
    }

    void the_account_check_names_the_next_step()
    {
        QFETCH(int, http_status);
        QFETCH(int, fault);
        QFETCH(bool, malformed);
        QFETCH(bool, list);
        QFETCH(QString, expected);
        XmlRpcResult r;
        r.http_status = http_status;
        r.malformed = malformed;
        // Any one of the three is enough to fail. "some other answer" has none of them: it
        // succeeds with a plain string, and must still be turned down because it is not a list of
        // blogs.
        const bool failed = fault != 0 || malformed || http_status != 200;
        if (fault != 0) {
            r.is_fault = true;
            r.fault_code = fault;
        }
        // The text is filler on purpose. The expected messages do not contain it, so the verdict
        // has to come from the status, the fault code and the malformed flag.
        if (failed)
            r.error = QStringLiteral("whatever the server said");
        else
            r.value = list ? QVariant(QVariantList{QVariantMap{{QStringLiteral("blogid"), QStringLiteral("1")}}})
                           : QVariant(QStringLiteral("Hello!"));
        QCOMPARE(account_problem(r), expected);
    }
};

QTEST_MAIN(TestPostRecord)
#include "tst_post_record.moc"
