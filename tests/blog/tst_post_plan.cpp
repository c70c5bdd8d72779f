/*
 * Follows a Markdown document on its way to a blog post: image references are taken from the text,
 * targets are resolved to files, files are uploaded or matched with media already on the blog, and
 * the outcome becomes rewritten text and a post struct. Lambdas in ImageUploadHooks stand in for
 * the blog, recording the calls and handing out media ids, so order, reuse and failure are checked
 * without a network. The image files are real ones inside a TestEnv. The upload tests build their
 * image lists by hand, while the text tests get theirs from plan_post.
 */
#include "blog/blog_constants.h"
#include "blog/post_plan.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <QtTest>
#include <stdexcept>

namespace {

// Content for the .png files. It has to differ from jpeg_bytes, since images are told apart by the
// hash of their bytes and not by their names.
const QByteArray png_bytes = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
const QByteArray jpeg_bytes = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9");

// One call of the upload hook, kept so that a test can check the order of uploads and the file
// name offered to the blog.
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

        // Only the image line goes. The blank line after it stays, which is why the result begins
        // with a line break.
        QTest::newRow("one image and a paragraph") << QStringLiteral("![a](pic.png)\n\nA paragraph.")
                                                   << QStringLiteral("\nA paragraph.") << QStringList{"pic.png"};
        // The target is the raw text between the parentheses, quotes included. Taking the quotes
        // off is left to resolve_image_target.
        QTest::newRow("two image lines, in order")
            << QStringLiteral("# T\n![a](one.png)\ntext\n![b](\"two 写真.jpg\")")
            << QStringLiteral("# T\ntext") << QStringList{"one.png", "\"two 写真.jpg\""};
        QTest::newRow("text around the reference goes with the line")
            << QStringLiteral("before ![x](x.png) after\nkept") << QStringLiteral("kept") << QStringList{"x.png"};
        // Repeats are not merged: two references on the first line and one on the second give
        // three targets in reading order, because later steps pair results with references by
        // position.
        QTest::newRow("two references on a line, and a repeat")
            << QStringLiteral("![a](a.png) ![b](b.png)\n![a](a.png)") << QString() << QStringList{"a.png", "b.png", "a.png"};
        QTest::newRow("web address and title are still targets")
            << QStringLiteral("![w](https://example.com/w.png)\n![t](t.png \"Title\")\nok")
            << QStringLiteral("ok") << QStringList{"https://example.com/w.png", "t.png \"Title\""};
        // A closing parenthesis inside angle brackets or quotes belongs to the file name and does
        // not end the target.
        QTest::newRow("parentheses in the name")
            << QStringLiteral("![i](<image (1).png>)\n![j](\"image (2).png\")\nok") << QStringLiteral("ok")
            << QStringList{"<image (1).png>", "\"image (2).png\""};
        QTest::newRow("a link is no image") << QStringLiteral("[link](a.png)\n!not [an](image)")
                                            << QStringLiteral("[link](a.png)\n!not [an](image)") << QStringList{};
        // Without a target there is nothing to upload, so the line stays in the text as it was
        // typed.
        QTest::newRow("empty target is no reference") << QStringLiteral("![a]()") << QStringLiteral("![a]()")
                                                      << QStringList{};
    }

    void image_lines_leave_the_post()
    {
        QFETCH(QString, text);
        QFETCH(QString, markdown);
        QFETCH(QStringList, targets);
        // The base folder need not exist, because this test compares the targets as written and
        // not the paths they resolve to.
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
        // The link lies in docs/ but points into docs/img/, so resolving it must give the path of
        // the image and not that of the link.
        QVERIFY(QFile::link(image, t.path(QStringLiteral("docs/link.png"))));
        // The temporary folder may itself be reached through a symbolic link. Expected paths are
        // therefore built on its canonical form, as the resolved ones are.
        const QString canonical_root = QFileInfo(t.dir.path()).canonicalFilePath();

        QCOMPARE(resolve_image_target(QStringLiteral("\"img/写真 1.png\""), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        // Both layers of quotes come off, and the "./" and "../" steps are folded away before the
        // comparison.
        QCOMPARE(resolve_image_target(QStringLiteral("'\"./img/../img/写真 1.png\"'"), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        QCOMPARE(resolve_image_target(QStringLiteral("<img/写真 1.png>"), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        QCOMPARE(resolve_image_target(QStringLiteral("../shared.png"), doc_dir), canonical_root + QStringLiteral("/shared.png"));
        // Escaped the way the preview reads it: a space, a multi-byte name, a literal percent.
        QCOMPARE(resolve_image_target(QStringLiteral("img/%E5%86%99%E7%9C%9F%201.png"), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        // The file's name really contains "%25". The reference escapes that percent sign, so
        // "100%2525%20done.png" decoded once gives "100%25 done.png". Decoding it twice would look
        // for "100% done.png".
        const QString percent = t.write_file(QStringLiteral("docs/100%25 done.png"), png_bytes);
        QCOMPARE(resolve_image_target(QStringLiteral("100%2525%20done.png"), doc_dir), QFileInfo(percent).canonicalFilePath());
        QCOMPARE(resolve_image_target(QStringLiteral("link.png"), doc_dir),
                 canonical_root + QStringLiteral("/docs/img/写真 1.png"));
        // An absolute target is neither joined to the base folder nor tidied, so the "/./" is
        // still there afterwards.
        QCOMPARE(resolve_image_target(QStringLiteral("/abs/./x.png"), doc_dir), QStringLiteral("/abs/./x.png"));
        // With no file on disk there is no canonical path to ask for, so the ".." is folded as
        // text: "missing/.." cancels out and leaves the name under the base folder.
        QCOMPARE(resolve_image_target(QStringLiteral("missing/../gone.png"), QStringLiteral("/no/such")),
                 QStringLiteral("/no/such/gone.png"));
    }

    void uploads_go_in_order_and_the_first_success_is_featured()
    {
        TestEnv t;
        const QString a = t.write_file(QStringLiteral("a.png"), png_bytes);
        const QString b = t.write_file(QStringLiteral("b.jpg"), jpeg_bytes);
        // Bytes of its own, so that c counts as a separate picture and not as a copy of a.
        const QString c = t.write_file(QStringLiteral("c.png"), QByteArray("another picture"));
        const QString missing = t.path(QStringLiteral("missing.png"));
        // The file a comes twice on purpose: its first upload fails and the second one succeeds.
        const QList<PostImage> images{{"m", missing}, {"a", a}, {"b", b}, {"c", c}, {"a", a}};

        ConsoleCapture captured;
        QList<Upload> uploads;
        QList<QPair<int, int>> steps;
        // The id moves on only when an upload succeeds. The first try for a throws before that, so
        // b gets 40, c gets 41 and the second a gets 42.
        int next_id = 40;
        ImageUploadHooks hooks;
        hooks.upload = [&](const QString &path, const QString &name) -> std::optional<BlogMedia> {
            uploads.append({path, name});
            // The call has already been appended, so a size of 1 means the very first upload. The
            // later try for the same path goes through.
            if (path == a && uploads.size() == 1)
                throw std::runtime_error("HTTP 500: Internal Server Error");
            return BlogMedia{next_id++, QStringLiteral("http://blog/%1").arg(name)};
        };
        hooks.progress = [&](int index, int count) { steps.append({index, count}); };
        const UploadReport report = upload_post_images(images, hooks);

        // a comes before b in the post, but its first upload failed, so b with id 40 is the first
        // image that can be featured.
        QCOMPARE(report.featured, std::optional<int>(40));
        // The failed image is tried again where it comes back.
        QCOMPARE(uploads.size(), 4);
        QCOMPARE(uploads.at(1).path, b);
        QCOMPARE(uploads.at(1).name, QStringLiteral("b.jpg"));
        QCOMPARE(uploads.at(3).path, a);
        // Steps count from 1 over all five references. The missing file keeps its place in the
        // numbering but reports no step, so the first one seen is 2 of 5.
        QCOMPARE(steps, (QList<QPair<int, int>>{{2, 5}, {3, 5}, {4, 5}, {5, 5}}));
        // The line about the featured image comes straight after the first success, before the
        // next upload, and appears once only.
        const QStringList expected{
            QStringLiteral("[WordPress] 画像ファイルが見つかりません: ") + missing,
            QStringLiteral("[WordPress] 画像のアップロードに失敗しました: %1, エラー: HTTP 500: Internal Server Error").arg(a),
            QStringLiteral("[WordPress] 画像をアップロードしました: %1 -> media_id: 40").arg(b),
            QStringLiteral("[WordPress] アイキャッチ画像として設定: media_id: 40"),
            QStringLiteral("[WordPress] 画像をアップロードしました: %1 -> media_id: 41").arg(c),
            QStringLiteral("[WordPress] 画像をアップロードしました: %1 -> media_id: 42").arg(a),
        };
        QCOMPARE(captured.lines(), expected);
        QCOMPARE(report.images.size(), 5);
        // Each reference keeps its own fate: the first a stays failed even though the same file
        // went up later as the fifth image.
        QCOMPARE(report.images.at(1).fate, ImageFate::failed);
        QCOMPARE(report.images.at(4).media.url, QStringLiteral("http://blog/a.png"));
        // The report names images by their target as written in the post, while the console lines
        // give the resolved path.
        QCOMPARE(report.left_out(), (QStringList{QStringLiteral("見つからない画像: m"),
                                                 QStringLiteral("アップロードに失敗: a（HTTP 500: Internal Server Error）")}));
    }

    // The same bytes go up once: a repeat in the post, another file with the same content, and
    // what an earlier post left on the blog; a changed image goes up again.
    void bytes_already_on_the_blog_are_not_sent_again()
    {
        TestEnv t;
        const QString a = t.write_file(QStringLiteral("a.png"), png_bytes);
        const QString copy = t.write_file(QStringLiteral("copy of a.png"), png_bytes);
        const QString b = t.write_file(QStringLiteral("b.jpg"), jpeg_bytes);
        const QString changed = t.write_file(QStringLiteral("c.png"), QByteArray("new bytes"));
        // A hash that could not be computed becomes an empty string here, so the length check
        // below fails cleanly instead of an empty optional being read.
        const QString b_hash = file_content_hash(b).value_or(QString());
        QCOMPARE(b_hash.size(), 64);
        QCOMPARE(file_content_hash(a), file_content_hash(copy));
        QVERIFY(file_content_hash(a) != file_content_hash(changed));
        // A file that cannot be read has no hash at all, which keeps it from matching any other
        // image.
        QVERIFY(!file_content_hash(t.path(QStringLiteral("nothing.png"))));

        // Only the content of b is on the blog beforehand, under id 7, as if an earlier post had
        // left it there.
        QMap<QString, BlogMedia> on_blog{{b_hash, BlogMedia{7, QStringLiteral("http://blog/b.jpg")}}};
        QStringList asked_known;
        QList<Upload> uploads;
        ImageUploadHooks hooks;
        hooks.upload = [&](const QString &path, const QString &name) -> std::optional<BlogMedia> {
            uploads.append({path, name});
            // The call is appended first, so the size is already 1 for the first upload: ids run
            // 101, 102.
            return BlogMedia{int(100 + uploads.size()), QStringLiteral("http://blog/") + name};
        };
        hooks.known = [&](const QString &hash) -> std::optional<BlogMedia> {
            asked_known << hash;
            if (on_blog.contains(hash))
                return on_blog.value(hash);
            return std::nullopt;
        };
        // Adding to the same map that the known hook reads mimics a lasting record. It ends with
        // three entries: b from before, and a and c from this run.
        hooks.remember = [&](const QString &hash, const BlogMedia &media) { on_blog.insert(hash, media); };
        ConsoleCapture captured;
        // b comes first so that the featured image has to be one that was not uploaded in this
        // run.
        const UploadReport report = upload_post_images({{"b", b}, {"a", a}, {"copy", copy}, {"a", a}, {"c", changed}}, hooks);

        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.at(0).path, a);
        QCOMPARE(uploads.at(1).path, changed);
        // A reused image qualifies as the featured one just as a fresh upload does.
        QCOMPARE(report.featured, std::optional<int>(7));
        QList<ImageFate> fates;
        QList<int> ids;
        for (const ImageResult &r : report.images) {
            fates << r.fate;
            ids << r.media.id;
        }
        QCOMPARE(fates, (QList<ImageFate>{ImageFate::reused, ImageFate::uploaded, ImageFate::reused, ImageFate::reused,
                                          ImageFate::uploaded}));
        // Reused images carry the media of the first upload with the same bytes: a gets 101, and
        // both its copy and its repeat get 101 as well. The changed file is only the second
        // upload, hence 102.
        QCOMPARE(ids, (QList<int>{7, 101, 101, 101, 102}));
        QCOMPARE(on_blog.size(), 3);  // what went up is remembered
        QCOMPARE(asked_known.size(), 3);  // repeats within the post need no question
        QVERIFY(report.left_out().isEmpty());
        QVERIFY(captured.contains(QStringLiteral("[WordPress] 画像はアップロード済みです: %1 -> media_id: 7").arg(b)));
    }

    void no_upload_no_featured_image()
    {
        TestEnv t;
        const QString a = t.write_file(QStringLiteral("a.png"), png_bytes);
        ConsoleCapture captured;
        ImageUploadHooks hooks;
        // Returns no media and throws nothing. Although a.png exists, the report then lists it
        // among the images not found and the console stays silent, whereas a thrown error is
        // reported with its text.
        hooks.upload = [](const QString &, const QString &) { return std::optional<BlogMedia>(); };
        const UploadReport report = upload_post_images({{"a", a}}, hooks);
        QVERIFY(!report.featured);
        QVERIFY(captured.lines().isEmpty());
        QCOMPARE(report.left_out(), QStringList{QStringLiteral("見つからない画像: a")});
    }

    void inline_images_point_at_the_media_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("fates");  // per reference: 0 uploaded, 1 missing, 2 web, 3 failed
        QTest::addColumn<QString>("expected");

        // The address is put in angle brackets, and the quotes around the old target go. The
        // number in m0 is the position of the reference, counted from 0.
        QTest::newRow("alone on its line, alt kept")
            << QStringLiteral("# T\n![写真 1](\"img/a b.png\")\ntext") << QList<int>{0}
            << QStringLiteral("# T\n![写真 1](<http://blog/m0.png>)\ntext");
        QTest::newRow("inside a sentence, two on a line")
            << QStringLiteral("before ![x](x.png) middle ![y](<y (1).png>) after") << QList<int>{0, 0}
            << QStringLiteral("before ![x](<http://blog/m0.png>) middle ![y](<http://blog/m1.png>) after");
        // Unlike the plan's markdown, only the reference itself is cut out. "a" and "b" keep the
        // spaces from both sides, and the line that held nothing but an image becomes an empty
        // one. The third reference is still number 2.
        QTest::newRow("missing and failed images leave, the text stays")
            << QStringLiteral("a ![m](m.png) b\n![f](f.png)\n![ok](ok.png)") << QList<int>{1, 3, 0}
            << QStringLiteral("a  b\n\n![ok](<http://blog/m2.png>)");
        // The web image uses up position 0 though its text is untouched, so the local one gets m1.
        QTest::newRow("a web image stays as it was")
            << QStringLiteral("![w](https://example.com/w.png) ![l](l.png)") << QList<int>{2, 0}
            << QStringLiteral("![w](https://example.com/w.png) ![l](<http://blog/m1.png>)");
        // The link is not counted, so there are two fates for three lines. The equal targets get
        // m0 and m1, which shows that results are matched by position and not by name.
        QTest::newRow("a link and a repeat")
            << QStringLiteral("[link](a.png)\n![a](a.png)\n![a](a.png)") << QList<int>{0, 0}
            << QStringLiteral("[link](a.png)\n![a](<http://blog/m0.png>)\n![a](<http://blog/m1.png>)");
    }

    void inline_images_point_at_the_media()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, fates);
        QFETCH(QString, expected);
        const PostPlan plan = plan_post(text, QStringLiteral("/base"));
        // The plan keeps the full text beside the markdown without image lines. Rewriting
        // references in place needs the full one.
        QCOMPARE(plan.text, text);
        QCOMPARE(plan.images.size(), fates.size());
        UploadReport report;
        // The order here gives the number codes of the fates column their meaning, so the two must
        // change together.
        const QList<ImageFate> kinds{ImageFate::uploaded, ImageFate::missing, ImageFate::web, ImageFate::failed};
        for (int i = 0; i < fates.size(); ++i) {
            ImageResult r{plan.images.at(i), kinds.at(fates.at(i)), {}, {}};
            // Only an uploaded image has an address to point at; the other fates leave the media
            // empty.
            if (r.fate == ImageFate::uploaded)
                r.media = BlogMedia{i + 1, QStringLiteral("http://blog/m%1.png").arg(i)};
            report.images << r;
        }
        QCOMPARE(inline_image_markdown(plan.text, report), expected);
        // What the result box lists: a web image is left out only when images leave the text.
        const int web = int(fates.count(2));
        const int gone = int(fates.count(1) + fates.count(3));
        // For the fates {2, 0} nothing is gone and one image is on the web, so the list has 0
        // entries when images stay in the text and 1 when they leave it.
        QCOMPARE(report.left_out(true).size(), gone);
        QCOMPARE(report.left_out(false).size(), gone + web);
    }

    void web_targets_are_recognised_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("web");
        QTest::newRow("https") << "https://example.com/a.png" << true;
        QTest::newRow("http in quotes") << "\"http://example.com/a b.png\"" << true;
        // The brackets are taken off before the scheme is looked at, and upper or lower case makes
        // no difference to it.
        QTest::newRow("in angle brackets, upper case") << "<HTTPS://example.com/a.png>" << true;
        QTest::newRow("relative") << "img/a.png" << false;
        // Having a scheme is not enough: a file URL names something on this computer.
        QTest::newRow("file url") << "file:///tmp/a.png" << false;
        // The bare word is an ordinary folder name; without "://" it is no scheme.
        QTest::newRow("a folder named http") << "http/a.png" << false;
    }

    void web_targets_are_recognised()
    {
        QFETCH(QString, target);
        QFETCH(bool, web);
        QCOMPARE(is_web_target(target), web);
    }

    void the_post_struct_maps_status_schedule_and_terms_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("excerpt");
        QTest::addColumn<bool>("update");
        QTest::addColumn<bool>("thumbnail");
        // The expected struct, member by member ("-" for a member left out).
        QTest::addColumn<QString>("expected_tags");
        QTest::addColumn<QString>("expected_slug");
        QTest::addColumn<QString>("expected_excerpt");
        QTest::addColumn<QString>("expected_thumbnail");
        QTest::addColumn<bool>("dated");

        QTest::newRow("a plain draft") << "draft" << "" << "" << "" << false << false << "-" << "-" << "-" << "-" << false;
        QTest::newRow("published with tags, slug, excerpt, image")
            << "publish" << "日記, 旅行" << "my-trip" << "短い要約" << false << true << "日記|旅行" << "my-trip" << "短い要約"
            << "12" << false;
        QTest::newRow("private") << "private" << "" << "" << "" << false << false << "-" << "-" << "-" << "-" << false;
        QTest::newRow("scheduled") << "future" << "" << "" << "" << false << false << "-" << "-" << "-" << "-" << true;
        // A new post simply leaves out empty members, but on an update a missing member would not
        // say that something was emptied. So tags are cleared, the excerpt is sent empty and the
        // thumbnail is 0. The slug is the exception and is left out, so that the post keeps its
        // address.
        QTest::newRow("an update clears what was emptied, keeps the address")
            << "publish" << "" << "" << "" << true << false << "cleared" << "-" << "" << "0" << false;
    }

    void the_post_struct_maps_status_schedule_and_terms()
    {
        QFETCH(QString, status);
        QFETCH(QString, tags);
        QFETCH(QString, slug);
        QFETCH(QString, excerpt);
        QFETCH(bool, update);
        QFETCH(bool, thumbnail);
        QFETCH(QString, expected_tags);
        QFETCH(QString, expected_slug);
        QFETCH(QString, expected_excerpt);
        QFETCH(QString, expected_thumbnail);
        QFETCH(bool, dated);

        PostChoice choice = post_choice(QStringLiteral("題"), QStringLiteral("a, b"), status);
        choice.tags = split_categories(tags);
        choice.slug = slug;
        choice.excerpt = excerpt;
        // 07:30 at nine hours ahead of UTC is 22:30 on the day before, so a forgotten conversion
        // shows in the date as well as in the time.
        const QDateTime when(QDate(2031, 5, 6), QTime(7, 30), QTimeZone(9 * 3600));
        // Set for every row, not just the scheduled one, to prove that the status alone decides
        // whether a date is sent.
        choice.scheduled = when;
        const QVariantMap post = post_content_struct(choice, QStringLiteral("<p>x</p>"),
                                                     thumbnail ? std::optional<int>(12) : std::nullopt, update);
        QCOMPARE(post.value(QStringLiteral("post_status")).toString(), status);
        QCOMPARE(post.value(QStringLiteral("post_title")).toString(), QStringLiteral("題"));
        QCOMPARE(post.value(QStringLiteral("post_content")).toString(), QStringLiteral("<p>x</p>"));
        const QVariantMap names = post.value(QStringLiteral("terms_names")).toMap();
        QCOMPARE(names.value(QStringLiteral("category")).toStringList(), (QStringList{"a", "b"}));
        // The "-" keeps a member that is absent apart from one that is present but empty, a
        // difference that matters for updates.
        const auto member = [&post](const char *key) {
            return post.contains(QLatin1String(key)) ? post.value(QLatin1String(key)).toString() : QStringLiteral("-");
        };
        if (expected_tags == QLatin1String("cleared")) {
            QVERIFY(!names.contains(QStringLiteral("post_tag")));
            // Cleared tags travel as an empty list under "terms", while tags given by name go
            // under "terms_names".
            QCOMPARE(post.value(QStringLiteral("terms")).toMap().value(QStringLiteral("post_tag")), QVariant(QVariantList{}));
        } else if (expected_tags == QLatin1String("-")) {
            QVERIFY(!names.contains(QStringLiteral("post_tag")));
            QVERIFY(!post.contains(QStringLiteral("terms")));
        } else {
            QCOMPARE(names.value(QStringLiteral("post_tag")).toStringList().join(QLatin1Char('|')), expected_tags);
        }
        QCOMPARE(member("post_name"), expected_slug);
        QCOMPARE(member("post_excerpt"), expected_excerpt);
        QCOMPARE(member("post_thumbnail"), expected_thumbnail);
        QVERIFY(!post.contains(QStringLiteral("post_date")));
        QCOMPARE(post.contains(QStringLiteral("post_date_gmt")), dated);
        if (dated) {
            const QDateTime sent = post.value(QStringLiteral("post_date_gmt")).toDateTime();
            // Checked on its own because two QDateTime values compare equal when they are the same
            // instant, whatever their zones. The next comparison would also pass for an
            // unconverted local time.
            QCOMPARE(sent.timeSpec(), Qt::UTC);
            QCOMPARE(sent, QDateTime(QDate(2031, 5, 5), QTime(22, 30), QTimeZone::utc()));
        }
    }

    void a_schedule_must_lie_ahead()
    {
        // The current time is handed in and not read from the clock, so the outcome does not
        // depend on the day the test runs.
        const QDateTime now(QDate(2030, 1, 1), QTime(12, 0));
        QCOMPARE(schedule_problem(now.addSecs(60), now), QString());
        // The very same moment is refused too: the schedule has to be strictly later than now.
        QCOMPARE(schedule_problem(now, now), QStringLiteral("予約日時は現在より後にしてください。"));
        QCOMPARE(schedule_problem(now.addDays(-1), now), QStringLiteral("予約日時は現在より後にしてください。"));
        // An invalid date gets a message of its own, since asking for a later time would make no
        // sense to someone who entered none.
        QCOMPARE(schedule_problem(QDateTime(), now), QStringLiteral("予約日時を入力してください。"));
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
        // The title loses its outer spaces, each category is trimmed, and the empty piece between
        // the two commas is dropped.
        QTest::newRow("a, b,, c") << QStringLiteral(" My post ") << QStringLiteral("a, b,, c") << QStringLiteral("My post")
                                  << QStringList{"a", "b", "c"};
        // The field is not blank, so the default category does not step in, and with all the
        // pieces empty the list ends up empty.
        QTest::newRow("only commas") << QStringLiteral("t") << QStringLiteral(",,,") << QStringLiteral("t") << QStringList{};
        // Only the ASCII comma separates. The full-width one stays inside the name, so this gives
        // two categories and not three.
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
        // The length is needed because the bytes include zeros: built from the literal alone, the
        // array would end after 7 of its 10 bytes.
        QCOMPARE(image_media_type(t.write_file(QStringLiteral("c.gif"), QByteArray("GIF89a\x01\x00\x01\x00", 10))),
                 QStringLiteral("image/gif"));
        // With no extension to go by, the type has to come from the content.
        QCOMPARE(image_media_type(t.write_file(QStringLiteral("noext"), jpeg_bytes)), QStringLiteral("image/jpeg"));
    }

    void a_large_upload_waits_longer_than_a_post_but_not_for_ever()
    {
        QVERIFY(blog::upload_timeout(0) >= blog::post_timeout);
        QVERIFY(blog::upload_timeout(20 * 1024 * 1024) > blog::upload_timeout(100 * 1024));
        // The qint64 keeps the product from overflowing, as 4 GiB does not fit in a 32-bit int.
        // However large the file, the wait stops growing at 600000 ms, which is ten minutes.
        QCOMPARE(blog::upload_timeout(qint64(4) * 1024 * 1024 * 1024), std::chrono::milliseconds(600000));
    }
};

QTEST_MAIN(TestPostPlan)
#include "tst_post_plan.moc"
