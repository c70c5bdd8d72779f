#include "blog/blog_constants.h"
#include "blog/post_plan.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <stdexcept>

namespace {

const QByteArray png_bytes = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
const QByteArray jpeg_bytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");

struct Upload
{
    QString path;
    QString name;
};

} // namespace

class TestPostPlan : public QObject
{
    Q_OBJECT

private slots:
    void image_lines_leave_the_post_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("targets");

        QTest::newRow("one image and a paragraph") << QStringLiteral("![a](pic.png)\n\nA paragraph.")
                                                   << QStringLiteral("\nA paragraph.") << QStringList{"pic.png"};
        QTest::newRow("two image lines, in order")
            << QStringLiteral("# T\n![a](one.png)\ntext\n![b](\"two 写真.jpg\")")
            << QStringLiteral("# T\ntext") << QStringList{"one.png", "\"two 写真.jpg\""};
        QTest::newRow("text around the reference goes with the line")
            << QStringLiteral("before ![x](x.png) after\nkept") << QStringLiteral("kept") << QStringList{"x.png"};
        QTest::newRow("two references on a line, and a repeat")
            << QStringLiteral("![a](a.png) ![b](b.png)\n![a](a.png)") << QString() << QStringList{"a.png", "b.png", "a.png"};
        QTest::newRow("web address and title are still targets")
            << QStringLiteral("![w](https://example.com/w.png)\n![t](t.png \"Title\")\nok")
            << QStringLiteral("ok") << QStringList{"https://example.com/w.png", "t.png \"Title\""};
        QTest::newRow("parentheses in the name")
            << QStringLiteral("![i](<image (1).png>)\n![j](\"image (2).png\")\nok") << QStringLiteral("ok")
            << QStringList{"<image (1).png>", "\"image (2).png\""};
        QTest::newRow("a link is no image") << QStringLiteral("[link](a.png)\n!not [an](image)")
                                            << QStringLiteral("[link](a.png)\n!not [an](image)") << QStringList{};
        QTest::newRow("empty target is no reference") << QStringLiteral("![a]()") << QStringLiteral("![a]()")
                                                      << QStringList{};
    }

    void image_lines_leave_the_post()
    {
        QFETCH(QString, text);
        QFETCH(QString, markdown);
        QFETCH(QStringList, targets);
        const PostPlan plan = plan_post(text, QStringLiteral("/base"));
        QCOMPARE(plan.markdown, markdown);
        QStringList seen;
        for (const PostImage &image : plan.images)
            seen << image.target;
        QCOMPARE(seen, targets);
    }

    void targets_resolve_against_the_base_folder()
    {
        TestEnv t;
        const QString doc_dir = t.path(QStringLiteral("docs"));
        const QString image = t.write_file(QStringLiteral("docs/img/写真 1.png"), png_bytes);
        t.write_file(QStringLiteral("shared.png"), png_bytes);
        QVERIFY(QFile::link(image, t.path(QStringLiteral("docs/link.png"))));
        const QString canonical_root = QFileInfo(t.dir.path()).canonicalFilePath();

        QCOMPARE(resolve_image_target(QStringLiteral("\"img/写真 1.png\""), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        QCOMPARE(resolve_image_target(QStringLiteral("'\"./img/../img/写真 1.png\"'"), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        QCOMPARE(resolve_image_target(QStringLiteral("<img/写真 1.png>"), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        QCOMPARE(resolve_image_target(QStringLiteral("../shared.png"), doc_dir), canonical_root + QStringLiteral("/shared.png"));
        // Escaped the way the preview reads it: a space, a multi-byte name, a literal percent.
        QCOMPARE(resolve_image_target(QStringLiteral("img/%E5%86%99%E7%9C%9F%201.png"), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        const QString percent = t.write_file(QStringLiteral("docs/100%25 done.png"), png_bytes);
        QCOMPARE(resolve_image_target(QStringLiteral("100%2525%20done.png"), doc_dir), QFileInfo(percent).canonicalFilePath());
        QCOMPARE(resolve_image_target(QStringLiteral("link.png"), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        QCOMPARE(resolve_image_target(QStringLiteral("/abs/./x.png"), doc_dir), QStringLiteral("/abs/./x.png"));
        QCOMPARE(resolve_image_target(QStringLiteral("missing/../gone.png"), QStringLiteral("/no/such")),
                 QStringLiteral("/no/such/gone.png"));
    }

    void uploads_go_in_order_and_the_first_success_is_featured()
    {
        TestEnv t;
        const QString a = t.write_file(QStringLiteral("a.png"), png_bytes);
        const QString b = t.write_file(QStringLiteral("b.jpg"), jpeg_bytes);
        const QString c = t.write_file(QStringLiteral("c.png"), png_bytes);
        const QString missing = t.path(QStringLiteral("missing.png"));
        const QList<PostImage> images{{"m", missing}, {"a", a}, {"b", b}, {"c", c}, {"a", a}};

        ConsoleCapture captured;
        QList<Upload> uploads;
        QList<QPair<int, int>> steps;
        int next_id = 40;
        const std::optional<int> featured = upload_post_images(
            images,
            [&](const QString &path, const QString &name) -> std::optional<int> {
                uploads.append({path, name});
                if (path == a && uploads.size() == 1)
                    throw std::runtime_error("HTTP 500: Internal Server Error");
                return next_id++;
            },
            [&](int index, int count) { steps.append({index, count}); });

        QCOMPARE(featured, std::optional<int>(40));
        QCOMPARE(uploads.size(), 4);
        QCOMPARE(uploads.at(1).path, b);
        QCOMPARE(uploads.at(1).name, QStringLiteral("b.jpg"));
        QCOMPARE(uploads.at(3).path, a);
        QCOMPARE(steps, (QList<QPair<int, int>>{{2, 5}, {3, 5}, {4, 5}, {5, 5}}));
        const QStringList expected{
            QStringLiteral("[WordPress] 画像ファイルが見つかりません: ") + missing,
            QStringLiteral("[WordPress] 画像のアップロードに失敗しました: %1, エラー: HTTP 500: Internal Server Error").arg(a),
            QStringLiteral("[WordPress] 画像をアップロードしました: %1 -> media_id: 40").arg(b),
            QStringLiteral("[WordPress] アイキャッチ画像として設定: media_id: 40"),
            QStringLiteral("[WordPress] 画像をアップロードしました: %1 -> media_id: 41").arg(c),
            QStringLiteral("[WordPress] 画像をアップロードしました: %1 -> media_id: 42").arg(a),
        };
        QCOMPARE(captured.lines(), expected);
    }

    void no_upload_no_featured_image()
    {
        TestEnv t;
        const QString a = t.write_file(QStringLiteral("a.png"), png_bytes);
        ConsoleCapture captured;
        const auto featured = upload_post_images({{"a", a}}, [](const QString &, const QString &) {
            return std::optional<int>();
        });
        QVERIFY(!featured);
        QVERIFY(captured.lines().isEmpty());
    }

    void dialog_fields_become_title_categories_and_status_data()
    {
        QTest::addColumn<QString>("title_field");
        QTest::addColumn<QString>("category_field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("categories");

        QTest::newRow("defaults") << QStringLiteral("新規投稿") << QStringLiteral("未分類") << QStringLiteral("新規投稿")
                                  << QStringList{"未分類"};
        QTest::newRow("blank fields fall back") << QStringLiteral("  ") << QString() << QStringLiteral("新規投稿")
                                                << QStringList{"未分類"};
        QTest::newRow("a, b,, c") << QStringLiteral(" My post ") << QStringLiteral("a, b,, c") << QStringLiteral("My post")
                                  << QStringList{"a", "b", "c"};
        QTest::newRow("only commas") << QStringLiteral("t") << QStringLiteral(",,,") << QStringLiteral("t") << QStringList{};
        QTest::newRow("full-width comma does not split")
            << QStringLiteral("t") << QStringLiteral("日記，旅行, 写真") << QStringLiteral("t")
            << QStringList{"日記，旅行", "写真"};
    }

    void dialog_fields_become_title_categories_and_status()
    {
        QFETCH(QString, title_field);
        QFETCH(QString, category_field);
        QFETCH(QString, title);
        QFETCH(QStringList, categories);
        const PostChoice choice = post_choice(title_field, category_field, QStringLiteral("publish"));
        QCOMPARE(choice.title, title);
        QCOMPARE(choice.categories, categories);
        QCOMPARE(choice.status, QStringLiteral("publish"));
    }

    void the_media_type_matches_the_file()
    {
        TestEnv t;
        QCOMPARE(image_media_type(t.write_file(QStringLiteral("a.png"), png_bytes)), QStringLiteral("image/png"));
        QCOMPARE(image_media_type(t.write_file(QStringLiteral("b.jpg"), jpeg_bytes)), QStringLiteral("image/jpeg"));
        QCOMPARE(image_media_type(t.write_file(QStringLiteral("c.gif"), QByteArray("GIF89a\x01\x00\x01\x00", 10))),
                 QStringLiteral("image/gif"));
        QCOMPARE(image_media_type(t.write_file(QStringLiteral("noext"), jpeg_bytes)), QStringLiteral("image/jpeg"));
    }

    void a_large_upload_waits_longer_than_a_post_but_not_for_ever()
    {
        QVERIFY(blog::upload_timeout(0) >= blog::post_timeout);
        QVERIFY(blog::upload_timeout(20 * 1024 * 1024) > blog::upload_timeout(100 * 1024));
        QCOMPARE(blog::upload_timeout(qint64(4) * 1024 * 1024 * 1024), std::chrono::milliseconds(600000));
    }
};

QTEST_MAIN(TestPostPlan)
#include "tst_post_plan.moc"
