/*
 * Checks the help menu of a Penwick window: the about box, the licence viewer and the warnings
 * shown when the licence cannot be displayed. Messages go to scripted prompts, which record title
 * and text instead of opening a box, so a test triggers an action and then reads what was asked.
 * The licence viewer is a real modal dialog, so a watcher has to be in place before it opens, to
 * record it and click it away. The version record is shared by the whole process and is reset
 * after every test.
 */
#include "app/help_menu.h"
#include "app/penwick.h"
#include "support/modal_driver.h"
#include "support/test_env.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

Q_DECLARE_METATYPE(std::optional<VersionRecord>)

namespace {

// What the licence viewer showed while it was open.
struct ViewerSeen
{
    bool shown = false;
    QString title;
    QSize minimum_size;
    // Kept to be compared with the window's address.
    QWidget *parent = nullptr;
    bool read_only = false;
    QString text;
};

// Watches for the licence viewer, records it and closes it with its OK button. Stopping the
// returned driver ends the watch, so a test where no viewer opens does not leave it running.
ModalDriver close_viewer_when_shown(ViewerSeen &seen)
{
    // Opening the viewer blocks the caller until it is closed, so this has to run from inside the
    // dialog's own event loop. It writes through a reference, and the ViewerSeen must therefore
    // outlive the returned driver.
    return when_modal<QDialog>([&seen](QDialog *dialog) {
        seen.shown = true;
        seen.title = dialog->windowTitle();
        seen.minimum_size = dialog->minimumSize();
        seen.parent = dialog->parentWidget();
        if (auto *viewer = dialog->findChild<QTextEdit *>()) {
            seen.read_only = viewer->isReadOnly();
            seen.text = viewer->toPlainText();
        }
        // Clicking OK, as a user would, also shows that the button really closes the viewer; that
        // is what lets the blocked call return.
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        if (buttons && buttons->button(QDialogButtonBox::Ok))
            buttons->button(QDialogButtonBox::Ok)->click();
    });
}

QStringList rendered_lines(const QString &rich_text)
{
    // Compares what a reader sees, not the markup: the HTML is laid out, line breaks and
    // paragraphs become newlines, and empty lines are dropped so that spacing does not matter.
    QTextDocument doc;
    doc.setHtml(rich_text);
    QStringList lines = doc.toPlainText().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// Finds an entry by its visible text and gives nullptr when there is none, which callers check
// before triggering it.
QAction *help_entry(Penwick &w, const QString &text)
{
    for (QAction *action : w.help_menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TestHelpMenu : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        // Runs after each data row as well, so a record set by one about_box row cannot leak into
        // the next or into the test without a date source.
        set_version_info(std::nullopt);
    }

    void menu_entries()
    {
        TestEnv t;
        Penwick w(false, t.env());
        QVERIFY(w.help_menu);
        QCOMPARE(w.help_menu->title(), QStringLiteral("ヘルプ"));
        QStringList entries;
        for (QAction *action : w.help_menu->actions())
            entries << action->text();
        // Compares the whole list, so the order counts, and a separator would show up as an empty
        // entry.
        QCOMPARE(entries, (QStringList{QStringLiteral("このアプリについて"), QStringLiteral("ライセンス")}));
    }

    void about_box_data()
    {
        QTest::addColumn<std::optional<VersionRecord>>("record");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("datetime");
        QTest::newRow("the build's record")
            << std::optional<VersionRecord>(VersionRecord{QStringLiteral("B20260111"), QStringLiteral("2026-01-11"),
                                                          QStringLiteral("2026-01-11 16:48:09")})
            << "B20260111" << "2026-01-11" << "2026-01-11 16:48:09";
        // The slashes tell the source apart: a date taken from the executable reads 2026/01/11,
        // one from a record 2026-01-11. The version and the full build time have no such fallback.
        QTest::newRow("no record: the executable's date")
            << std::optional<VersionRecord>() << "Unknown" << "2026/01/11" << "Unknown";
        // A record without a date does not fall back to the executable's.
        QTest::newRow("record with fields missing")
            << std::optional<VersionRecord>(VersionRecord{QStringLiteral("B20260111"), std::nullopt, std::nullopt})
            << "B20260111" << "Unknown" << "Unknown";
        // The tags must still be visible after rendering, which holds only if the field is escaped
        // before it goes into the box's HTML.
        QTest::newRow("markup in a field stays text")
            << std::optional<VersionRecord>(VersionRecord{QStringLiteral("<b>B1</b>"), QStringLiteral("2026-01-11"),
                                                          QStringLiteral("2026-01-11 00:00:00")})
            << "<b>B1</b>" << "2026-01-11" << "2026-01-11 00:00:00";
    }
    void about_box()
    {
        QFETCH(std::optional<VersionRecord>, record);
        QFETCH(QString, version);
        QFETCH(QString, date);
        QFETCH(QString, datetime);
        TestEnv t;
        // Gives the executable a fixed date, so the row without a record can expect an exact
        // value.
        QVERIFY(t.set_executable_date(QDate(2026, 1, 11)));
        Penwick w(false, t.env());
        // Set after the window exists, so the box has to read the record when it is opened and not
        // when the window is built.
        set_version_info(record);

        // Through the menu, as the user reaches it.
        QAction *about = help_entry(w, QStringLiteral("このアプリについて"));
        QVERIFY(about);
        about->trigger();

        QCOMPARE(t.prompts->count(QStringLiteral("about")), 1);
        const ScriptedPrompts::Asked *asked = t.prompts->last(QStringLiteral("about"));
        QCOMPARE(asked->title, QStringLiteral("このアプリについて"));
        // Looks at the raw text here, because rendering below removes the heading and the line
        // break tags.
        QVERIFY(asked->text.contains(QStringLiteral("<h2>Penwick</h2>")));
        QVERIFY(asked->text.contains(QStringLiteral("備えた<br>デスクトップ")));
        const QStringList expected = {
            QStringLiteral("Penwick"),
            QStringLiteral("バージョン: ") + version,
            QStringLiteral("ビルド日付: ") + date,
            QStringLiteral("ビルド日時: ") + datetime,
            QStringLiteral("高機能なMarkdownエディタ"),
            QStringLiteral("ライブプレビュー機能とPDFエクスポート機能を備えた"),
            QStringLiteral("デスクトップアプリケーションです。"),
        };
        QCOMPARE(rendered_lines(asked->text), expected);
    }

    void about_box_without_any_date_source()
    {
        TestEnv t;
        Penwick w(false, t.env());
        HelpSources sources = w.help_sources();
        // Takes away the fallback as well. With no record set and nothing to ask for a date, the
        // box must still open and say Unknown.
        sources.build_date = nullptr;
        show_about(&w, sources);
        const ScriptedPrompts::Asked *asked = t.prompts->last(QStringLiteral("about"));
        QVERIFY(asked);
        QVERIFY(rendered_lines(asked->text).contains(QStringLiteral("ビルド日付: Unknown")));
    }

    void licence_text_is_shown_verbatim_data()
    {
        QTest::addColumn<QByteArray>("content");
        // An empty licence is still a licence: the viewer opens with no text and no warning is
        // given.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("html tags stay text") << QByteArray("<h1>MIT</h1>\n<b>bold</b> &amp; <a href=\"x\">link</a>\n");
        QTest::newRow("markdown stays text") << QByteArray("# Title\n\n*not italic*\n");
        QTest::newRow("japanese lines") << QString::fromUtf8("著作権 © 2026\n\n本ソフトウェアは無保証です。\n").toUtf8();
    }
    void licence_text_is_shown_verbatim()
    {
        QFETCH(QByteArray, content);
        TestEnv t;
        // Written before the window is used, in the folder where the program looks for its
        // licence.
        t.write_file(QStringLiteral("LICENSE"), content);
        Penwick w(false, t.env());
        ViewerSeen seen;
        // Must come before trigger(), which does not return while the viewer is open.
        auto watch = close_viewer_when_shown(seen);
        QAction *entry = help_entry(w, QStringLiteral("ライセンス"));
        QVERIFY(entry);
        entry->trigger();
        watch.stop();

        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("ライセンス情報"));
        QCOMPARE(seen.minimum_size, QSize(700, 600));
        QCOMPARE(seen.parent, static_cast<QWidget *>(&w));
        QVERIFY(seen.read_only);
        // The viewer's plain text has to equal the file, final newline included. Had the content
        // been read as HTML or Markdown, the tags or asterisks would be gone.
        QCOMPARE(seen.text, QString::fromUtf8(content));
        QCOMPARE(t.prompts->asked.size(), 0);
        // The dialog is gone once closed.
        QVERIFY(!w.findChild<QDialog *>());
    }

    void missing_licence_lists_where_it_was_looked_for()
    {
        TestEnv t;
        t.write_file(QStringLiteral("notes.md"), "x");
        t.write_file(QStringLiteral("sub folder/inner.txt"), "y");
        Penwick w(false, t.env());
        show_license(&w, w.help_sources());

        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 1);
        const ScriptedPrompts::Asked *asked = t.prompts->last(QStringLiteral("warning"));
        QCOMPARE(asked->title, QStringLiteral("エラー"));
        const QStringList lines = asked->text.split(QLatin1Char('\n'));
        // The fixed part of the message, 9 lines with the blank ones; the folder's entries follow,
        // one to a line.
        const QStringList head = {
            QStringLiteral("LICENSEファイルが見つかりません。"),
            QString(),
            QStringLiteral("検索した場所:"),
            QDir(t.dir.path()).filePath(QStringLiteral("LICENSE")),
            QString(),
            QStringLiteral("実行ファイルの場所:"),
            t.path(QStringLiteral("penwick-test-executable")),
            QString(),
            QStringLiteral("ディレクトリ内容:"),
        };
        QCOMPARE(lines.mid(0, head.size()), head);
        QStringList listed = lines.mid(head.size());
        // The order of the listing is not promised, so both sides are sorted before they are
        // compared.
        listed.sort();
        // Read from the disk after the call instead of being written out here, because the test
        // environment and the window may put files of their own in this folder. Hidden entries
        // count too.
        QStringList present = QDir(t.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        present.sort();
        QCOMPARE(listed, present);
        QVERIFY(listed.contains(QStringLiteral("notes.md")));
        QVERIFY(listed.contains(QStringLiteral("sub folder")));
        // The listing covers one level: the sub folder is named, its content is not.
        QVERIFY(!listed.contains(QStringLiteral("inner.txt")));
    }

    void missing_application_directory()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // Changed after the window was built, so help_sources() has to use the current value and
        // not one saved at the start.
        w.app_dir = t.path(QStringLiteral("gone"));
        show_license(&w, w.help_sources());
        const ScriptedPrompts::Asked *asked = t.prompts->last(QStringLiteral("warning"));
        QVERIFY(asked);
        const QStringList lines = asked->text.split(QLatin1Char('\n'));
        QCOMPARE(lines.at(3), QDir(t.path(QStringLiteral("gone"))).filePath(QStringLiteral("LICENSE")));
        // Stands where the entries would be, so the message keeps its shape when the folder cannot
        // be listed.
        QCOMPARE(lines.last(), QStringLiteral("ディレクトリが見つかりません"));
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("ディレクトリ内容:"));
    }

    void unreadable_licence_data()
    {
        QTest::addColumn<bool>("as_directory");
        QTest::addColumn<QByteArray>("content");
        // The bytes ff and fe never occur in UTF-8, so decoding has to be checked; replacing them
        // quietly would show an altered licence.
        QTest::newRow("not UTF-8") << false << QByteArray("MIT \xff\xfe licence");
        // Something called LICENSE exists but cannot be read as a file. This must give the reading
        // error and not the list of places searched.
        QTest::newRow("a folder named LICENSE") << true << QByteArray();
    }
    void unreadable_licence()
    {
        QFETCH(bool, as_directory);
        QFETCH(QByteArray, content);
        TestEnv t;
        if (as_directory)
            QVERIFY(QDir().mkpath(t.path(QStringLiteral("LICENSE"))));
        else
            t.write_file(QStringLiteral("LICENSE"), content);
        Penwick w(false, t.env());
        ViewerSeen seen;
        // No viewer is expected, but the watch closes one that opens by mistake, so the test fails
        // at the check below instead of hanging.
        auto watch = close_viewer_when_shown(seen);
        show_license(&w, w.help_sources());
        watch.stop();
        QVERIFY(!seen.shown);
        QCOMPARE(t.prompts->count(QStringLiteral("warning")), 1);
        const ScriptedPrompts::Asked *asked = t.prompts->last(QStringLiteral("warning"));
        QCOMPARE(asked->title, QStringLiteral("エラー"));
        const QString prefix = QStringLiteral("ライセンス情報の読み込み中にエラーが発生しました: ");
        QVERIFY2(asked->text.startsWith(prefix), qPrintable(asked->text));
        // The prefix alone would not help the user, so a reason has to follow it. Its wording is
        // left open, as it differs between the two rows' causes.
        QVERIFY(asked->text.size() > prefix.size());
    }
};

QTEST_MAIN(TestHelpMenu)
#include "tst_help_menu.moc"
