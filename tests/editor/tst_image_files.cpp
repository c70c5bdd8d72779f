/*
 * Exercises the helpers behind image handling: recognising names, building and finding Markdown
 * references, choosing free file names, copying and scaling. In the table-driven tests a slot
 * ending in _data fills the rows, and the slot of the same name runs once for each row. Tests that
 * touch the disk build a TestEnv of their own and name files relative to it. Scaled output is
 * judged by its leading bytes and decoded size, because an extension alone would not reveal that
 * the wrong encoder was used.
 */
#include "editor/image_files.h"
#include "editor/image_scaling.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

namespace {

// With format left null, QImage::save picks the encoder from the suffix of the path. The parent
// folder is made first because save does not create folders. A failed write ends the whole run
// through qFatal, so callers use the returned path without checking it.
QString write_image(const TestEnv &t, const QString &relative, QSize size, const char *format = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    const QString path = t.path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, format))
        qFatal("could not write the test image %s", qPrintable(path));
    return path;
}

// What the bytes are, whatever the file is called.
QString sniffed_format(const QByteArray &bytes)
{
    // The hex escape ends at P, which is not a hex digit, so this is the byte 0x89 followed by the
    // letters PNG.
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("png");
    // A JPEG opens with the start-of-image marker FF D8; the third byte is the FF that introduces
    // the next marker.
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpeg");
    // The common beginning of GIF87a and GIF89a.
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("gif");
    if (bytes.startsWith("BM"))
        return QStringLiteral("bmp");
    return QStringLiteral("unknown");
}

// The first entry of the first quantisation table: 2 for quality 95 (8 at the usual 75).
int first_jpeg_quantiser(const QByteArray &jpeg)
{
    // The entry sits five bytes after the start of the marker: two marker bytes, two length bytes
    // and one byte for precision and table number come first. With the marker at 20, the entry is
    // at 25. A missing marker or data that ends too early gives -1, which no real entry can equal,
    // as the cast through uchar keeps entries at 0 to 255.
    const qsizetype dqt = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
    return dqt < 0 || dqt + 5 >= jpeg.size() ? -1 : int(uchar(jpeg[dqt + 5]));
}

} // namespace

// Qt Test runs the private slots as tests. A failing QCOMPARE or QVERIFY returns from the slot at
// once, so later lines may rely on what earlier ones checked, for example a list size before its
// elements are indexed.
class TestImageFiles : public QObject
{
    Q_OBJECT
private slots:
    void image_extensions_data()
    {
        // QFETCH finds a column by its name and type, so a change to either must be made here and
        // in the slot that reads the row.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("image");
        QTest::newRow("upper-case jpg") << "/x/photo.JPG" << true;
        QTest::newRow("jpeg") << "a.jpeg" << true;
        QTest::newRow("svg") << "drawing.svg" << true;
        QTest::newRow("bmp") << "a.Bmp" << true;
        QTest::newRow("markdown") << "notes.md" << false;
        QTest::newRow("last extension counts") << "a.png.txt" << false;
        QTest::newRow("webp is not offered") << "a.webp" << false;
        // The name equals a known extension but has no dot, so it must not count as one.
        QTest::newRow("no extension") << "png" << false;
    }
    void image_extensions()
    {
        QFETCH(QString, path);
        QFETCH(bool, image);
        QCOMPARE(has_image_extension(path), image);
    }

    void markdown_references_data()
    {
        QTest::addColumn<QString>("alt");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reference");
        QTest::newRow("plain") << "x" << "../pics/x.png" << "![x](../pics/x.png)";
        QTest::newRow("space quotes the path") << "my pic" << "my pic.png" << "![my pic](\"my pic.png\")";
        QTest::newRow("other white space does not") << "t" << "a\tb.png" << "![t](a\tb.png)";
        // The alt text holds a literal %1. Filling a template with chained arg() calls would put
        // the path in its place.
        QTest::newRow("japanese, placeholders kept") << "写真 %1" << "画像/写真.png" << "![写真 %1](画像/写真.png)";
        // This name has a space and parentheses. Angle brackets win over quotes here.
        QTest::newRow("parentheses in angle brackets") << "image (1)" << "image (1).png" << "![image (1)](<image (1).png>)";
        // A path that has angle brackets of its own is not wrapped in another pair; its
        // parentheses become %28 and %29 instead, so that no bare closing parenthesis ends the
        // reference early.
        QTest::newRow("parentheses with angle brackets escaped") << "t" << "a<(1)>.png" << "![t](a<%281%29>.png)";
        // Only the leading bracket is encoded, to %3C. Left bare, it would make the target read as
        // a path x wrapped in brackets.
        QTest::newRow("a name in angle brackets keeps them") << "t" << "<x>" << "![t](%3Cx>)";
    }
    void markdown_references()
    {
        QFETCH(QString, alt);
        QFETCH(QString, path);
        QFETCH(QString, reference);
        QCOMPARE(format_image_markdown(alt, path), reference);
    }

    void relative_paths_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("relative");
        QTest::newRow("sibling folder") << "notes" << "pics/x.png" << "../pics/x.png";
        QTest::newRow("inside") << "notes" << "notes/resources/a.png" << "resources/a.png";
        QTest::newRow("two up") << "notes/deep" << "x.png" << "../../x.png";
        // The image path reduces to notes/a b.png before it is compared with the base, which
        // leaves just the file name.
        QTest::newRow("dots resolved") << "notes" << "notes/../notes/./a b.png" << "a b.png";
    }
    void relative_paths()
    {
        QFETCH(QString, base);
        QFETCH(QString, image);
        QFETCH(QString, relative);
        TestEnv t;
        // QCOMPARE needs the same type on both sides, hence the explicit optional.
        QCOMPARE(relative_image_path(t.path(image), t.path(base)), std::optional<QString>(relative));
        // An empty image path gives no value at all, as opposed to an empty or dotted relative
        // path.
        QCOMPARE(relative_image_path(QString(), t.path(base)), std::nullopt);
    }

    void alt_text_drops_only_the_last_extension()
    {
        QCOMPARE(image_alt_text(QStringLiteral("/pics/My photo.2024.png")), QStringLiteral("My photo.2024"));
        QCOMPARE(image_alt_text(QStringLiteral("C:/x/写真.JPG")), QStringLiteral("写真"));
    }

    void references_in_text()
    {
        // Four candidates, two matches: the extra parenthesis after the first stays outside it,
        // the second has a space in its target, the third has a line break in its alt text and the
        // last is never closed.
        const QList<ImageReference> found = find_image_references(
            QStringLiteral("see ![a](b.png)) and ![c](d e.png) but ![f\n](g.png) nor ![h](i.png"));
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].text, QStringLiteral("![a](b.png)"));
        QCOMPARE(found[0].target, QStringLiteral("b.png"));
        QCOMPARE(found[1].text, QStringLiteral("![c](d e.png)"));
        QVERIFY(find_image_references(QStringLiteral("no bang [a](b.png)")).isEmpty());
        // Shortest alt: the first "](" ends it.
        QCOMPARE(find_image_references(QStringLiteral("![a](b ](c)"))[0].target, QStringLiteral("b ](c"));
        // A target in angle brackets or quotes may hold ")".
        QCOMPARE(find_image_references(QStringLiteral("![a](<image (1).png>) x"))[0].text,
                 QStringLiteral("![a](<image (1).png>)"));
        // The quotes are still part of the target at this stage; existing_image_files is the one
        // expected to look past them, as its quoted rows show.
        QCOMPARE(find_image_references(QStringLiteral("![a](\"image (1).png\") x"))[0].target,
                 QStringLiteral("\"image (1).png\""));
    }

    void existing_files_named_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files");  // relative to the base folder
        QTest::newRow("relative") << "![a](a.png)" << QStringList{"a.png"};
        QTest::newRow("double quoted") << "![x](\"my pic.png\")" << QStringList{"my pic.png"};
        QTest::newRow("single quoted") << "![x]('a.png')" << QStringList{"a.png"};
        QTest::newRow("padded") << "![x](  a.png )" << QStringList{"a.png"};
        QTest::newRow("normalised") << "![x](./sub/../a.png)" << QStringList{"a.png"};
        QTest::newRow("order kept, twice listed twice")
            << "![a](a.png) text ![b](sub/b.png)\n![c](a.png)" << QStringList{"a.png", "sub/b.png", "a.png"};
        QTest::newRow("missing file") << "![x](gone.png)" << QStringList{};
        QTest::newRow("web address") << "![x](https://example.com/a.png)" << QStringList{};
        // The folder exists, because the test writes sub/b.png into it.
        QTest::newRow("folder is not a file") << "![x](sub)" << QStringList{};
        QTest::newRow("unclosed") << "![x](a.png" << QStringList{};
        QTest::newRow("across a line break") << "![x\n](a.png)" << QStringList{};
        // No file carries the encoded name, so it is found only after %20 is decoded to a space.
        QTest::newRow("percent-encoded") << "![x](my%20pic.png)" << QStringList{"my pic.png"};
        // Decoding %41 would give 100A.png, which does not exist, so the name has to be tried
        // undecoded as well.
        QTest::newRow("a percent name as written, from before names were escaped")
            << "![x](100%41.png)" << QStringList{"100%41.png"};
    }
    void existing_files_named()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, files);
        TestEnv t;
        t.write_file(QStringLiteral("base/a.png"), "a");
        t.write_file(QStringLiteral("base/my pic.png"), "p");
        t.write_file(QStringLiteral("base/sub/b.png"), "b");
        t.write_file(QStringLiteral("base/100%41.png"), "p");
        const QString base = t.path(QStringLiteral("base"));
        QStringList expected;
        // Results are full paths below the base folder, so the short names of the table are
        // expanded in the same way.
        for (const QString &f : files)
            expected.append(QDir(base).filePath(f));
        QCOMPARE(existing_image_files(text, base), expected);
    }

    void absolute_paths_are_used_as_they_are()
    {
        TestEnv t;
        const QString file = t.write_file(QStringLiteral("elsewhere/x.png"), "x");
        // The file lies outside the base folder, so joining the two paths would miss it.
        QCOMPARE(existing_image_files(QStringLiteral("![x](%1)").arg(file), t.path(QStringLiteral("base"))),
                 QStringList{file});
    }

    void next_free_names_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("free");
        QTest::newRow("free at once") << QStringList{} << "a.png" << "a.png";
        QTest::newRow("first number") << QStringList{"a.png"} << "a.png" << "a_1.png";
        QTest::newRow("next number") << QStringList{"a.png", "a_1.png"} << "a.png" << "a_2.png";
        // The numbers are tried upwards from 1, not continued after the highest one in use.
        QTest::newRow("gap is reused") << QStringList{"a.png", "a_2.png"} << "a.png" << "a_1.png";
        QTest::newRow("last extension only") << QStringList{"a.b.png"} << "a.b.png" << "a.b_1.png";
        // The trailing slash tells the test to create a folder; a folder blocks a name just as a
        // file does.
        QTest::newRow("folder of that name") << QStringList{"x.png/"} << "x.png" << "x_1.png";
    }
    void next_free_names()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, free);
        TestEnv t;
        const QString dir = t.path(QStringLiteral("resources"));
        // The first row creates no entries, so the folder has to be made here and not as a side
        // effect of writing files.
        QDir().mkpath(dir);
        for (const QString &e : existing) {
            if (e.endsWith(QLatin1Char('/')))
                QDir().mkpath(QDir(dir).filePath(e));
            else
                t.write_file(QStringLiteral("resources/") + e, "x");
        }
        QCOMPARE(next_free_file_name(dir, name), free);
    }

    void deletion_question_texts()
    {
        QCOMPARE(image_deletion_question({QStringLiteral("/d/resources/a.png")}),
                 QStringLiteral("画像ファイル 'a.png' を削除しますか？"));
        // With several files the wording changes to a list. It shows bare names in the given
        // order, and a file passed twice is listed twice.
        QCOMPARE(image_deletion_question({QStringLiteral("/d/a.png"), QStringLiteral("/e/写真 1.jpg"),
                                          QStringLiteral("/d/a.png")}),
                 QStringLiteral("以下の画像ファイルを削除しますか？\n\n  - a.png\n  - 写真 1.jpg\n  - a.png"));
    }

    void unchanged_copy_keeps_bytes_times_and_permissions()
    {
        TestEnv t;
        // Since 7 is odd, i * 7 runs through all 256 byte values, zero included, before repeating.
        // At 70000 bytes the file is also longer than 64 KiB.
        QByteArray bytes;
        for (int i = 0; i < 70000; ++i)
            bytes.append(char(i * 7));
        const QString source = t.write_file(QStringLiteral("src/a.png"), bytes);
        {
            QFile f(source);
            // Setting a file time needs an open file, and ReadWrite opens it without truncating.
            // The enclosing block closes it before the permissions change.
            QVERIFY(f.open(QIODevice::ReadWrite));
            // A date far in the past cannot be mistaken for the moment of copying.
            QVERIFY(f.setFileTime(QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime));
        }
        // This has to follow the block above, because a read-only file could not be opened there
        // for writing.
        QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        const QString target = t.path(QStringLiteral("a.png"));
        QString error;
        QVERIFY2(copy_file_unchanged(source, target, &error), qPrintable(error));
        QCOMPARE(t.read_file(QStringLiteral("a.png")), bytes);
        QCOMPARE(QFileInfo(target).lastModified(), QFileInfo(source).lastModified());
        QCOMPARE(QFileInfo(target).permissions(), QFileInfo(source).permissions());
        // An existing target is never overwritten.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The copy took over the read-only permissions, so the owner's write bit had to come back
        // before other content could be put here.
        t.write_file(QStringLiteral("a.png"), "other");
        QVERIFY(!copy_file_unchanged(source, target, &error));
        QCOMPARE(t.read_file(QStringLiteral("a.png")), QByteArray("other"));
    }

    void scaled_sizes_drop_the_fraction_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("scaled");
        QTest::newRow("40 %") << QSize(1000, 500) << 0.4 << QSize(400, 200);
        // 333 * 1.5 is 499.5 and comes out as 499, not 500.
        QTest::newRow("150 % of 333") << QSize(333, 10) << 1.5 << QSize(499, 15);
        // 0.6 has no exact double value; the error must not turn 6 into 5.
        QTest::newRow("60 % of 10 is 6") << QSize(10, 10) << 0.6 << QSize(6, 6);
        QTest::newRow("20 % of 3 is nothing") << QSize(3, 3) << 0.2 << QSize(0, 0);
        QTest::newRow("200 %") << QSize(7, 1) << 2.0 << QSize(14, 2);
    }
    void scaled_sizes_drop_the_fraction()
    {
        QFETCH(QSize, source);
        QFETCH(double, scale);
        QFETCH(QSize, scaled);
        QCOMPARE(scaled_image_size(source, scale), scaled);
    }

    void scaling_keeps_the_target_format_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png" << "png";
        QTest::newRow("jpg") << "jpg" << "jpeg";
        QTest::newRow("JPEG upper case") << "JPEG" << "jpeg";
        QTest::newRow("gif") << "gif" << "gif";
        QTest::newRow("bmp") << "bmp" << "bmp";
    }
    void scaling_keeps_the_target_format()
    {
        if (!IMAGE_LIBRARY_AVAILABLE)
            QSKIP("built without the image library");
        QFETCH(QString, extension);
        QFETCH(QString, format);
        TestEnv t;
        // The source in the same format as the target, as a dropped file would be.
        QString source = write_image(t, QStringLiteral("src.png"), QSize(300, 200));
        // Qt has no GIF encoder, so QImage cannot write each of these formats. The PNG is
        // therefore converted by the function under test at scale 1.0, and the check after this
        // block confirms the result before it serves as the source.
        if (format != QLatin1String("png")) {
            const QString same_format = t.path(QStringLiteral("src.") + extension);
            QString error;
            QVERIFY2(write_scaled_image(source, same_format, 1.0, &error), qPrintable(error));
            source = same_format;
        }
        QCOMPARE(sniffed_format(t.read_file(QFileInfo(source).fileName())), format);

        const QString target = t.path(QStringLiteral("out/x.") + extension);
        QDir().mkpath(t.path(QStringLiteral("out")));
        QString error;
        QVERIFY2(write_scaled_image(source, target, 0.41, &error), qPrintable(error));
        const QByteArray bytes = t.read_file(QStringLiteral("out/x.") + extension);
        QCOMPARE(sniffed_format(bytes), format);
        // 200 * 0.41 is 82. 300 * 0.41 lands just below 123 in double arithmetic, so cutting the
        // raw product would give 122 where 123 is expected.
        QCOMPARE(QImage::fromData(bytes).size(), QSize(123, 82));
        // Format and size would look right at a lower quality too; only the quantiser shows that
        // 95 was used.
        if (format == QLatin1String("jpeg"))
            QCOMPARE(first_jpeg_quantiser(bytes), 2);
    }

    void scaling_refuses_what_the_library_would_get_wrong_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<double>("scale");
        QTest::newRow("svg source") << "drawing.svg" << "out.png" << 0.5;
        // 3 * 0.2 is 0.6, which drops to a size of 0 x 0.
        QTest::newRow("size comes out zero") << "tiny.png" << "out.png" << 0.2;
        QTest::newRow("unknown target extension") << "big.png" << "out.webp" << 0.5;
        QTest::newRow("no target extension") << "big.png" << "out" << 0.5;
        QTest::newRow("not an image") << "broken.png" << "out.png" << 0.5;
        QTest::newRow("missing source") << "absent.png" << "out.png" << 0.5;
    }
    void scaling_refuses_what_the_library_would_get_wrong()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(double, scale);
        // There is no skip for builds without the image library, since each row expects a refusal
        // anyway. The fixtures are all written for each row, and absent.png is deliberately not
        // among them.
        TestEnv t;
        t.write_file(QStringLiteral("drawing.svg"),
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\">"
                     "<rect width=\"300\" height=\"200\" fill=\"red\"/></svg>");
        write_image(t, QStringLiteral("tiny.png"), QSize(3, 3));
        write_image(t, QStringLiteral("big.png"), QSize(40, 40));
        // The first four bytes pass for a PNG, so a check of the signature alone would accept this
        // file.
        t.write_file(QStringLiteral("broken.png"), "\x89PNG but nothing after");
        QString error;
        QVERIFY(!write_scaled_image(t.path(source), t.path(target), scale, &error));
        QVERIFY(!error.isEmpty());
        // A refusal must not leave an empty or partial target behind.
        QVERIFY(!QFileInfo::exists(t.path(target)));
    }
};

// The class is declared in this source file, so the generated moc code is included after it.
QTEST_MAIN(TestImageFiles)
#include "tst_image_files.moc"
