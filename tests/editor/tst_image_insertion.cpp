/*
 * Runs image insertion through a Penwick window: a file is dropped on the editor, passed to the
 * window directly or chosen through the menu command, and the test then checks the editor text,
 * the files on disk and the recorded prompts. The answer to the insertion dialog is prepared
 * before the step that opens it, and its seen flag tells afterwards whether the dialog appeared.
 * Other prompts go through t.prompts, which hands out queued answers and keeps what was shown.
 * IMAGE_LIBRARY_AVAILABLE is shared by the whole program, so tests that need scaling skip when it
 * is false, and one overrides it for its own duration.
 */
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "editor/image_drop_dialog.h"
#include "editor/image_files.h"
#include "preview/preview_browser.h"
#include "support/editor_drops.h"
#include "support/test_env.h"
#include "support/test_window.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <sys/stat.h>

namespace {

// The format is named explicitly, so the bytes are PNG whatever the suffix says. The absolute path
// is returned because drops are built from it with QUrl::fromLocalFile.
QString write_png(const TestEnv &t, const QString &relative, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 20));
    const QString path = t.path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG"))
        qFatal("could not write %s", qPrintable(path));
    return QFileInfo(path).absoluteFilePath();
}

// A PNG whose header declares width x height pixels, followed by only a few rows of image
// data: a few hundred bytes that would decode to gigabytes.
QByteArray png_declaring(quint32 width, quint32 height)
{
    // PNG stores its integers with the highest byte first. 40000 is 0x9C40 and becomes 00 00 9C
    // 40.
    auto big_endian = [](quint32 value) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[i] = char((value >> (24 - 8 * i)) & 0xFF);
        return out;
    };
    // The bitwise form of the CRC that PNG uses. 0u - (crc & 1u) is all ones when the low bit is
    // set and zero otherwise, so the polynomial is applied without a branch. The sums must be
    // right, or a reader could reject the file as damaged before its size matters.
    auto crc32 = [](const QByteArray &bytes) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    // The length field counts the payload alone, while the checksum covers the type and the
    // payload. The explicit 4 takes just the letters of the type.
    auto chunk = [&](const char *type, const QByteArray &payload) {
        const QByteArray body = QByteArray(type, 4) + payload;
        return big_endian(quint32(payload.size())) + body + big_endian(crc32(body));
    };
    // After the two sizes come bit depth 8, colour type 2 for RGB, and zeros for compression,
    // filter and interlacing. The length is given because a plain string literal would end at the
    // first zero byte.
    const QByteArray header = big_endian(width) + big_endian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // qCompress puts the uncompressed length before the zlib stream.
    const QByteArray rows = qCompress(QByteArray(4 * (1 + 3 * qsizetype(width)), '\0')).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", rows) + chunk("IEND", {});
}

// Restores the facility flag however the test ends.
struct LibraryAvailability
{
    // A member initialiser runs before the constructor body, so this holds the value from before
    // the override.
    bool saved = IMAGE_LIBRARY_AVAILABLE;
    explicit LibraryAvailability(bool available) { IMAGE_LIBRARY_AVAILABLE = available; }
    ~LibraryAvailability() { IMAGE_LIBRARY_AVAILABLE = saved; }
};

} // namespace

// make_window and drop_and_answer stand outside the private slots section, otherwise Qt Test would
// try to run them as tests.
class TestImageInsertion : public QObject
{
    Q_OBJECT

    std::unique_ptr<Penwick> make_window(TestEnv &t, const QString &document = QString())
    {
        // Callers declare the TestEnv before the window. Locals are destroyed in reverse order, so
        // the window goes first and never outlives its environment.
        auto w = window_with_text(t, QString(), {.shown = true});
        // Without a document name current_file is left alone, which gives the tests their window
        // with no open file. With one, an empty file is really written, and relative paths start
        // from its folder.
        if (!document.isEmpty())
            w->current_file = t.write_file(document, "");
        return w;
    }

    // Drops the file at the end of the text and answers the dialog; returns the inserted text.
    QString drop_and_answer(Penwick &w, const QString &file, const QString &option, const QString &scale)
    {
        // The drop is aimed at the end of the text, so whatever follows the old length afterwards
        // is exactly what was inserted.
        const QString before = w.editor->toPlainText();
        // The dialog opens while the drop is being handled, so the answer has to be waiting before
        // drop_urls is called.
        auto answer = answer_image_dialog(option, scale);
        const bool accepted = drop_urls(w.editor, {QUrl::fromLocalFile(file)},
                                        point_of_position(w.editor, int(before.size())));
        // The marker keeps a drop that was refused, or showed no dialog, apart from an empty
        // result, which means that the dialog was answered but nothing was inserted.
        if (!accepted || !answer->seen)
            return QStringLiteral("<no drop>");
        return w.editor->toPlainText().mid(before.size());
    }

private slots:
    void dialog_layout_and_choices()
    {
        ImageDropDialog dialog(nullptr, QStringLiteral("/pics/a.png"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("画像の挿入方法を選択"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.size(), QSize(400, 180));
        QCOMPARE(dialog.image_path, QStringLiteral("/pics/a.png"));
        QCOMPARE(dialog.button_group->id(dialog.link_radio), 0);
        QCOMPARE(dialog.button_group->id(dialog.copy_radio), 1);
        QCOMPARE(dialog.get_selected_option(), QStringLiteral("link"));
        // The scale applies to copies only, so it is disabled while the link option is selected.
        QVERIFY(!dialog.scale_combo->isEnabled());
        QCOMPARE(dialog.scale_combo->currentText(), QStringLiteral("100%"));

        const QList<double> factors = {0.2, 0.4, 0.6, 0.8, 1.0, 1.5, 2.0};
        QCOMPARE(dialog.scale_combo->count(), factors.size());
        for (int i = 0; i < factors.size(); ++i) {
            // The box is still disabled here. That blocks user input, not calls from code, so the
            // entries can be stepped through.
            dialog.scale_combo->setCurrentIndex(i);
            // qRound absorbs the small errors of the double product, so that a factor such as 0.6
            // yields the label 60% and not 59%.
            QCOMPARE(dialog.scale_combo->currentText(), QStringLiteral("%1%").arg(qRound(factors[i] * 100)));
            QCOMPARE(dialog.get_selected_scale(), factors[i]);
        }

        dialog.copy_radio->click();
        QCOMPARE(dialog.get_selected_option(), QStringLiteral("copy"));
        QVERIFY(dialog.scale_combo->isEnabled());
        dialog.scale_combo->setCurrentText(QStringLiteral("40%"));
        // Going back to the link option disables the box but must keep the 40% chosen before.
        dialog.link_radio->click();
        QVERIFY(!dialog.scale_combo->isEnabled());
        QCOMPARE(dialog.scale_combo->currentText(), QStringLiteral("40%"));
    }

    void linked_references_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("reference");
        QTest::newRow("sibling folder") << "pics/x.png" << "![x](../pics/x.png)";
        QTest::newRow("space in the name") << "notes/my pic.png" << "![my pic](\"my pic.png\")";
        QTest::newRow("last extension only") << "notes/img/My photo.2024.png"
                                             << "![My photo.2024](\"img/My photo.2024.png\")";
    }
    void linked_references()
    {
        QFETCH(QString, image);
        QFETCH(QString, reference);
        TestEnv t;
        auto w = make_window(t, QStringLiteral("notes/a.md"));
        const QString file = t.write_file(image, "x");
        QCOMPARE(drop_and_answer(*w, file, QStringLiteral("link"), QStringLiteral("100%")), reference);
        // Linking must not create the folder that copies go to.
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("notes/resources"))));
        // An insertion schedules a preview update 50 ms later. The -1 stands for no pending timer,
        // so a missing update shows up as a failed comparison and not as a null dereference.
        QCOMPARE(w->_pending_preview_job ? w->_pending_preview_job->interval() : -1, 50);
    }

    void dropped_reference_lands_at_the_drop_point_without_line_breaks()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("notes/a.md"));
        const QString file = t.write_file(QStringLiteral("notes/b.png"), "x");
        w->editor->setPlainText(QStringLiteral("before after"));
        auto answer = answer_image_dialog(QStringLiteral("link"));
        // Position 7 is just behind "before ", so the reference should land directly in front of
        // "after".
        QVERIFY(drop_urls(w->editor, {QUrl::fromLocalFile(file)}, point_of_position(w->editor, 7)));
        QVERIFY(answer->seen);
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("before ![b](b.png)after"));
        // The reference is 11 characters long, which puts the cursor at 7 + 11 = 18, right behind
        // it.
        QCOMPARE(w->editor->textCursor().position(), 18);
    }

    void scaled_copies_get_the_next_free_name()
    {
        if (!IMAGE_LIBRARY_AVAILABLE)
            QSKIP("built without the image library");
        TestEnv t;
        auto w = make_window(t, QStringLiteral("doc/a.md"));
        const QString source = write_png(t, QStringLiteral("pics/a.png"), QSize(1000, 500));
        QCOMPARE(drop_and_answer(*w, source, QStringLiteral("copy"), QStringLiteral("40%")),
                 QStringLiteral("![a](resources/a.png)"));
        QCOMPARE(QImage(t.path(QStringLiteral("doc/resources/a.png"))).size(), QSize(400, 200));
        // The same source is dropped again. The existing copy is kept, and both the file and the
        // reference take the name a_1.png.
        QCOMPARE(drop_and_answer(*w, source, QStringLiteral("copy"), QStringLiteral("40%")),
                 QStringLiteral("![a](resources/a_1.png)"));
        QCOMPARE(QImage(t.path(QStringLiteral("doc/resources/a_1.png"))).size(), QSize(400, 200));
        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 0);
    }

    void unscaled_copies_are_byte_for_byte_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<bool>("library");
        QTest::addColumn<QString>("console");  // a line that must have been written, if any
        // The rows give different reasons for copying the bytes untouched: no scaling asked for,
        // no library, a format that cannot be scaled, and a size that drops to zero (3 * 0.2 =
        // 0.6). An empty console column means that no message is checked.
        QTest::newRow("100 % with the library") << "a.png" << "100%" << true << "";
        QTest::newRow("no library, 40 %") << "a.png" << "40%" << false << "Image library not available";
        QTest::newRow("svg at 40 %") << "drawing.svg" << "40%" << true << "Scaling failed";
        QTest::newRow("too small to scale") << "tiny.png" << "20%" << true << "Scaling failed";
    }
    void unscaled_copies_are_byte_for_byte()
    {
        QFETCH(QString, name);
        QFETCH(QString, scale);
        QFETCH(bool, library);
        QFETCH(QString, console);
        // Only rows that want the library are skipped without it; the row that switches it off
        // runs in either build.
        if (library && !IMAGE_LIBRARY_AVAILABLE)
            QSKIP("built without the image library");
        // Declared first and so destroyed last: the flag is restored only after the window and its
        // environment are gone.
        LibraryAvailability availability(library);
        TestEnv t;
        auto w = make_window(t, QStringLiteral("doc/a.md"));
        write_png(t, QStringLiteral("pics/a.png"), QSize(300, 200));
        write_png(t, QStringLiteral("pics/tiny.png"), QSize(3, 3));
        t.write_file(QStringLiteral("pics/drawing.svg"),
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\">"
                     "<rect width=\"300\" height=\"200\" fill=\"red\"/></svg>");
        const QString source = t.path(QStringLiteral("pics/") + name);
        // The capture has to exist before the drop, since the messages are written while the drop
        // is handled.
        ConsoleCapture lines;
        QCOMPARE(drop_and_answer(*w, source, QStringLiteral("copy"), scale),
                 format_image_markdown(QFileInfo(name).completeBaseName(), QStringLiteral("resources/") + name));
        QCOMPARE(t.read_file(QStringLiteral("doc/resources/") + name), t.read_file(QStringLiteral("pics/") + name));
        // The modification time has to carry over as well, which a fresh write of the same bytes
        // would not achieve.
        QCOMPARE(QFileInfo(t.path(QStringLiteral("doc/resources/") + name)).lastModified(),
                 QFileInfo(source).lastModified());
        if (!console.isEmpty())
            QVERIFY2(lines.contains(console), qPrintable(lines.lines().join(QLatin1Char('\n'))));
    }

    void copying_without_a_document_warns_and_uses_the_app_dir()
    {
        TestEnv t;
        auto w = make_window(t);
        const QString source = write_png(t, QStringLiteral("elsewhere/pic.png"), QSize(10, 10));
        // In this test the application directory resolves to the test folder. With pic.png already
        // taken there, the copy has to become pic_1.png.
        t.write_file(QStringLiteral("resources/pic.png"), "taken");
        QCOMPARE(drop_and_answer(*w, source, QStringLiteral("copy"), QStringLiteral("100%")),
                 QStringLiteral("![pic](resources/pic_1.png)"));
        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 1);
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->title, QStringLiteral("警告"));
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->text,
                 QStringLiteral("ファイルが開かれていないため、アプリケーションディレクトリのresourcesフォルダに保存します。"));
        QCOMPARE(t.read_file(QStringLiteral("resources/pic_1.png")), t.read_file(QStringLiteral("elsewhere/pic.png")));
    }

    void a_failed_copy_inserts_nothing_and_says_why()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("doc/a.md"));
        const QString source = t.write_file(QStringLiteral("pics/a.png"), "x");
        // A file where the folder should go.
        t.write_file(QStringLiteral("doc/resources"), "not a folder");
        w->editor->setPlainText(QStringLiteral("text"));
        auto answer = answer_image_dialog(QStringLiteral("copy"));
        // The drop itself still counts as accepted; the failure comes later, when the copy cannot
        // be made.
        QVERIFY(drop_urls(w->editor, {QUrl::fromLocalFile(source)}));
        QVERIFY(answer->seen);
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("text"));
        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 1);
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->title, QStringLiteral("エラー"));
        // Only the fixed beginning is compared, because the reason that follows it may vary.
        QVERIFY(t.prompts->last(QStringLiteral("warning"))->text.startsWith(QStringLiteral("画像の挿入に失敗しました: ")));
    }

    // Scaling decodes the whole picture on the window's thread: one declaring tens of thousands
    // of pixels a side is refused from its header, before a folder or a file is written.
    void a_picture_too_large_to_scale_is_refused_unwritten_data()
    {
        QTest::addColumn<QSize>("declared");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("named");  // in the message
        QTest::newRow("image bomb") << QSize(40000, 40000) << "40%" << "40000 x 40000";
        // 20000 x 10 is only 200000 pixels, so a limit on the area alone would let it through.
        QTest::newRow("one side too long") << QSize(20000, 10) << "80%" << "20000 x 10";
        // The source size is not what is refused here: 5000 x 4000 doubled gives 10000 x 8000, and
        // the message must name that scaled size.
        QTest::newRow("doubled beyond the limit") << QSize(5000, 4000) << "200%" << "10000 x 8000";
    }
    void a_picture_too_large_to_scale_is_refused_unwritten()
    {
        QFETCH(QSize, declared);
        QFETCH(QString, scale);
        QFETCH(QString, named);
        if (!IMAGE_LIBRARY_AVAILABLE)
            QSKIP("no image library: nothing is ever scaled");
        TestEnv t;
        auto w = make_window(t, QStringLiteral("notes/a.md"));
        const QString bomb = t.write_file(QStringLiteral("pics/bomb.png"),
                                          png_declaring(quint32(declared.width()), quint32(declared.height())));
        // The empty string means that the dialog was answered and nothing was inserted. A drop
        // that never reached the dialog would return the marker text and fail here.
        QCOMPARE(drop_and_answer(*w, bomb, QStringLiteral("copy"), scale), QString());
        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 1);
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->title, QStringLiteral("エラー"));
        const QString text = t.prompts->last(QStringLiteral("warning"))->text;
        QVERIFY2(text.startsWith(QStringLiteral("画像の挿入に失敗しました: ")) && text.contains(named), qPrintable(text));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("notes/resources"))));

        // Linked instead, the preview shows it as a missing image rather than decoding it.
        PreviewBrowser *browser = w->preview;
        QVERIFY(!browser->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(bomb)).isValid());
        // The counterpart with an ordinary picture shows that the browser does load local images,
        // so the invalid result above comes from the declared size.
        const QString small = write_png(t, QStringLiteral("pics/small.png"), QSize(30, 20));
        QCOMPARE(browser->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(small)).value<QImage>().size(),
                 QSize(30, 20));
    }

    void a_vanished_source_fails_with_the_copy_message()
    {
        TestEnv t;
        auto w = make_window(t, QStringLiteral("doc/a.md"));
        w->editor->setPlainText(QStringLiteral("text"));
        auto answer = answer_image_dialog(QStringLiteral("copy"));
        // The path goes straight to the window, without a drop. The dialog still appears for a
        // file that does not exist, and the failure comes only once copying is chosen.
        w->insert_image_from_path_with_dialog(t.path(QStringLiteral("gone.png")));
        QVERIFY(answer->seen);
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("text"));
        // The message names the target of the copy, not the missing source.
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->text,
                 QStringLiteral("画像の挿入に失敗しました: Failed to copy image to %1")
                     .arg(t.path(QStringLiteral("doc/resources/gone.png"))));
    }

    void a_named_pipe_is_refused_without_reading_it_data()
    {
        QTest::addColumn<QString>("scale");
        // The two scales take different routes, a plain copy and a scaling attempt, and neither
        // may open the pipe. Both rows expect the same copy message.
        QTest::newRow("unchanged copy") << QStringLiteral("100%");
        QTest::newRow("scaled copy") << QStringLiteral("40%");
    }
    void a_named_pipe_is_refused_without_reading_it()
    {
        QFETCH(QString, scale);
        TestEnv t;
        auto w = make_window(t, QStringLiteral("doc/a.md"));
        w->editor->setPlainText(QStringLiteral("text"));
        QDir().mkpath(t.path(QStringLiteral("pics")));
        const QString pipe = t.path(QStringLiteral("pics/pipe.png"));
        // mkfifo is a POSIX call that takes the name in the encoding of the file system, hence
        // encodeName. It returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Opening the pipe for reading would wait for a writer that never comes.
        auto answer = answer_image_dialog(QStringLiteral("copy"), scale);
        w->insert_image_from_path_with_dialog(pipe);
        QVERIFY(answer->seen);
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("text"));
        QCOMPARE(t.prompts->last(QStringLiteral("warning"))->text,
                 QStringLiteral("画像の挿入に失敗しました: Failed to copy image to %1")
                     .arg(t.path(QStringLiteral("doc/resources/pipe.png"))));
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("doc/resources/pipe.png"))));
    }

    void menu_command_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("chosen");  // below the test dir; empty: the dialog is cancelled
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<int>("dialogs");
        // A file is queued for the open dialog here too, so the template result and the count of 0
        // show that it was not asked for.
        QTest::newRow("nothing selected: template, no dialog") << "" << "pics/x.png" << "![画像の説明](./画像パス)" << 0;
        QTest::newRow("chosen file, relative") << "alt" << "pics/x.png" << "![alt](../pics/x.png)" << 1;
        QTest::newRow("chosen file with a space") << "alt" << "notes/a b.png" << "![alt](\"a b.png\")" << 1;
        QTest::newRow("cancelled") << "alt" << "" << "![alt](./画像パス)" << 1;
    }
    void menu_command()
    {
        QFETCH(QString, selected);
        QFETCH(QString, chosen);
        QFETCH(QString, inserted);
        QFETCH(int, dialogs);
        TestEnv t;
        auto w = make_window(t, QStringLiteral("notes/a.md"));
        w->last_file_path = t.path(QStringLiteral("notes"));
        // With nothing queued, the open dialog counts as cancelled.
        if (!chosen.isEmpty())
            t.prompts->file_names.enqueue(t.write_file(chosen, "x"));
        // The square brackets lie outside the selection, so they reveal an insertion that replaces
        // too much or too little.
        w->editor->setPlainText(QStringLiteral("[") + selected + QStringLiteral("]"));
        QTextCursor cursor = w->editor->textCursor();
        // The first call moves the cursor and its anchor, the second moves only the cursor. For
        // "alt" this selects 1 to 4; for an empty text the cursor just rests between the brackets.
        cursor.setPosition(1);
        cursor.setPosition(1 + int(selected.size()), QTextCursor::KeepAnchor);
        w->editor->setTextCursor(cursor);

        w->insert_image();

        QCOMPARE(w->editor->toPlainText(), QStringLiteral("[") + inserted + QStringLiteral("]"));
        // The cursor ends right behind the inserted text. "![alt](../pics/x.png)" has 21
        // characters, so it stands at 22.
        QCOMPARE(w->editor->textCursor().position(), 1 + int(inserted.size()));
        QCOMPARE(t.prompts->count(QStringLiteral("open")), dialogs);
        if (dialogs) {
            QCOMPARE(t.prompts->last(QStringLiteral("open"))->title, QStringLiteral("画像ファイルを選択してください"));
            // For an open dialog the recorded text is the folder it starts in, here taken from
            // last_file_path.
            QCOMPARE(t.prompts->last(QStringLiteral("open"))->text, t.path(QStringLiteral("notes")));
        }
        QCOMPARE(w->_pending_preview_job ? w->_pending_preview_job->interval() : -1, 50);
        // The menu command refers to the chosen file where it lies and makes no copy.
        QVERIFY(!QFileInfo::exists(t.path(QStringLiteral("notes/resources"))));
    }

    void relative_paths_follow_the_open_document()
    {
        TestEnv t;
        auto w = make_window(t);
        const QString image = t.write_file(QStringLiteral("pics/x.png"), "x");
        // With no document open, paths are taken relative to the test folder.
        QCOMPARE(w->get_relative_path(image), std::optional<QString>(QStringLiteral("pics/x.png")));
        w->current_file = t.write_file(QStringLiteral("notes/deep/a.md"), "");
        QCOMPARE(w->get_relative_path(image), std::optional<QString>(QStringLiteral("../../pics/x.png")));
        // Both references are resolved from notes/deep. The second would need
        // notes/deep/pics/x.png, which does not exist, so only the first yields a file.
        QCOMPARE(w->_check_image_tags_in_line(QStringLiteral("![x](../../pics/x.png) ![y](pics/x.png)")),
                 QStringList{image});
    }

    void deletion_question()
    {
        TestEnv t;
        auto w = make_window(t);
        // An empty list is answered with false without asking anyone, as the count of 0 confirms.
        QVERIFY(!w->_confirm_image_deletion({}));
        QCOMPARE(t.prompts->count(QStringLiteral("question")), 0);
        // The answers are used up in this order, one per call: only Yes confirms, while No and
        // Cancel both leave the files alone.
        for (QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            t.prompts->answers.enqueue(answer);
        QVERIFY(w->_confirm_image_deletion({QStringLiteral("/x/a.png")}));
        QVERIFY(!w->_confirm_image_deletion({QStringLiteral("/x/a.png")}));
        QVERIFY(!w->_confirm_image_deletion({QStringLiteral("/x/a.png")}));
        QCOMPARE(t.prompts->last(QStringLiteral("question"))->title, QStringLiteral("画像ファイルの削除"));
    }
};

QTEST_MAIN(TestImageInsertion)
#include "tst_image_insertion.moc"
