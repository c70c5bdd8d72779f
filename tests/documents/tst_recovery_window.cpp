/*
 * Checks crash recovery and session restore by driving whole windows and then looking at what lies
 * on disk. A test sets up its own TestEnv, builds a window on it, types or plants a file, and
 * waits for the recovery object's signals before it reads the recovery folder. Snapshots left by a
 * killed program are either planted as files or made by destroying a window without closing it.
 * Modal dialogs block their caller, so the code that answers them has to be armed before the call
 * that opens them.
 */
#include "app/penwick.h"
#include "documents/document_recovery.h"
#include "documents/recovery_dialog.h"
#include "documents/recovery_record.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "support/modal_driver.h"
#include "support/test_env.h"
#include "support/test_window.h"
#include "support/waits.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Returns bare file names, so callers put "recovery/" in front again before opening one. The name
// filter leaves out whatever else lies in that folder, such as a lock file.
QStringList snapshots_in(const TestEnv &t)
{
    return QDir(t.path(QStringLiteral("recovery"))).entryList({QStringLiteral("*.snapshot")}, QDir::Files);
}

// An empty result stands for a file that cannot be opened; otherwise the caller gets what
// snapshot_from_bytes makes of the bytes. Tests that dereference the result directly rely on a
// snapshot having been written already.
std::optional<RecoverySnapshot> read_snapshot(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return snapshot_from_bytes(file.readAll());
}

// A snapshot as a program that was killed leaves it: its file, and no live lock.
QString plant_orphan(const TestEnv &t, const QString &owner, const RecoverySnapshot &snapshot)
{
    // Name and contents come from the program's own functions, so a planted file has the same form
    // as one the program would write for that owner.
    return t.write_file(QStringLiteral("recovery/") + snapshot_file_name(owner), snapshot_to_bytes(snapshot));
}

void press_named(QDialog *dialog, const QString &name)
{
    auto *button = dialog->findChild<QPushButton *>(name);
    // QVERIFY leaves only this helper, not the test that called it. It keeps the click from going
    // through a null pointer, and the failure still counts against the running test.
    QVERIFY(button);
    button->click();
}

} // namespace

// Every slot below starts from a fresh TestEnv, so the tests share no files or windows and can run
// in any order. quick_snapshots is a plain static member rather than a slot, which keeps Qt Test
// from running it as a test.
class TestRecoveryWindow : public QObject
{
    Q_OBJECT

    static void quick_snapshots(TestEnv &t)
    {
        // Short enough for a snapshot to arrive well within the 5000 ms the tests wait. The tests
        // call this before they make the window.
        t.recovery_idle = 50ms;
        t.recovery_interval = 400ms;
    }

private slots:
    // Typing leaves a snapshot of exactly the text; saving, and a clean close, take it away.
    void unsaved_text_is_kept_until_saved()
    {
        TestEnv t;
        quick_snapshots(t);
        const QString doc = t.write_file(QStringLiteral("notes.md"), "# 既存\n");
        auto w = window_with_text(t, QString());
        QVERIFY(w->recovery);
        QVERIFY(w->_load_file(doc));
        // Attached before the typing, since a spy records only what is emitted after its
        // construction.
        QSignalSpy written(w->recovery, &DocumentRecovery::written);
        // The loaded text ends in a line break, so the end is the start of an empty second line.
        // That is why the expected snapshot has the new words on a line of their own.
        w->editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->editor, QStringLiteral("add "));
        // keyClicks is meant for plain Latin characters, so the Japanese goes in through the
        // cursor. The emoji takes two UTF-16 units and shows that such a pair survives the way to
        // disk and back.
        w->editor->textCursor().insertText(QStringLiteral("追記 👍"));
        QVERIFY(wait_for_emissions(written, 1, 5000));
        const QStringList files = snapshots_in(t);
        QCOMPARE(files.size(), 1);
        const QString snapshot_path = t.path(QStringLiteral("recovery/") + files.first());
        const auto snapshot = read_snapshot(snapshot_path);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->text, QStringLiteral("# 既存\nadd 追記 👍"));
        QCOMPARE(snapshot->path, std::optional<QString>(doc));
        QVERIFY(snapshot->base);
        // The base describes the file on disk, not the edited text, and counts bytes: "# 既存\n" has
        // 5 characters but 9 bytes in UTF-8.
        QCOMPARE(snapshot->base->size, qint64(QByteArray("# 既存\n").size()));
        // Masking first leaves only the bits in question, so the comparison with an empty set
        // means that neither the group nor others may read the snapshot.
        QCOMPARE(QFileInfo(snapshot_path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // For a folder the execute bits matter too, as they decide who may enter it.
        QCOMPARE(QFileInfo(t.path(QStringLiteral("recovery"))).permissions()
                     & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        // The document file itself is not touched by a snapshot.
        QCOMPARE(t.read_file(QStringLiteral("notes.md")), QByteArray("# 既存\n"));

        w->save_file();
        // Asking for a flush settles the state on disk now, so the next line needs no wait for a
        // timer.
        QVERIFY(w->recovery->flush());
        QVERIFY(snapshots_in(t).isEmpty());
    }

    // Typing without a pause is still saved now and then, not only when the writer stops.
    void continuous_typing_is_snapshotted_too()
    {
        TestEnv t;
        // Ten minutes of idle time cannot pass within the 5 second wait below, so a snapshot that
        // arrives in time can only come from the 300 ms interval.
        t.recovery_idle = 10min;
        t.recovery_interval = 300ms;
        auto w = window_with_text(t, QString());
        QSignalSpy written(w->recovery, &DocumentRecovery::written);
        QTest::keyClicks(w->editor, QStringLiteral("a"));
        QVERIFY(wait_for_emissions(written, 1, 5000));
        QCOMPARE(read_snapshot(w->recovery->snapshot_path())->text, QStringLiteral("a"));
        // The window has no file, and the snapshot says so with an empty path rather than an empty
        // string.
        QVERIFY(!read_snapshot(w->recovery->snapshot_path())->path);
    }

    // A clean close, after 破棄 or with nothing changed, leaves no snapshot and no lock behind.
    void a_clean_exit_leaves_nothing()
    {
        TestEnv t;
        quick_snapshots(t);
        {
            // The inner block destroys the window before the folder is listed, so anything the
            // window holds until its destructor is gone by then as well.
            auto w = window_with_text(t, QString());
            QSignalSpy written(w->recovery, &DocumentRecovery::written);
            QTest::keyClicks(w->editor, QStringLiteral("draft"));
            QVERIFY(wait_for_emissions(written, 1, 5000));
            QCOMPARE(snapshots_in(t).size(), 1);
            // Queued before close(), because the question about the unsaved text comes up inside
            // that call.
            t.prompts->answers.enqueue(QMessageBox::No);  // 破棄
            QVERIFY(w->close());
            QVERIFY(snapshots_in(t).isEmpty());
        }
        // Lists all files, hidden ones included, and not just *.snapshot, so a forgotten lock file
        // would show up here.
        QCOMPARE(QDir(t.path(QStringLiteral("recovery"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A disk that refuses the snapshot is told once, not at every attempt, and typing goes on.
    void a_failing_write_is_reported_once()
    {
        TestEnv t;
        quick_snapshots(t);
        auto w = window_with_text(t, QString());
        // Started before the first failure, or the one message expected below would be missed.
        ConsoleCapture console;
        // A folder where the snapshot file should go: every write now fails, even for root.
        QVERIFY(QDir().mkdir(w->recovery->snapshot_path()));
        QSignalSpy failed(w->recovery, &DocumentRecovery::write_failed);
        int rounds = 0;
        for (const QString &typed : {QStringLiteral("one"), QStringLiteral(" two"), QStringLiteral(" three")}) {
            QTest::keyClicks(w->editor, typed);
            // The spy keeps its emissions, so the awaited total grows to 1, 2 and 3. This proves
            // that later attempts were really made and failed, without which a single message
            // would mean nothing.
            QVERIFY(wait_for_emissions(failed, ++rounds, 5000));
            if (rounds == 1)
                QVERIFY(w->statusBar()->currentMessage().contains(QStringLiteral("could not be kept for recovery")));
        }
        int told = 0;
        for (const QString &line : console.lines())
            told += line.contains(QStringLiteral("could not be kept for recovery")) ? 1 : 0;
        // Three failures, one line on the console.
        QCOMPARE(told, 1);
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("one two three"));
    }

    // After a crash the next start offers the text back: restored as an unsaved document with its
    // own path, the file on disk untouched until saved.
    void restored_text_is_unsaved_and_the_file_untouched()
    {
        TestEnv t;
        const QString doc = t.write_file(QStringLiteral("chapter.md"), "saved text\n");
        // The base is taken from the file as it stands, so the snapshot matches the disk. That is
        // why the entry must not carry the 変更されています remark further down.
        const QString orphan = plant_orphan(
            t, QStringLiteral("99999-dead"),
            RecoverySnapshot{doc, QDateTime::currentDateTimeUtc(), recovery_base_of(doc), "saved text\nunsaved 続き\n"});
        auto w = window_with_text(t, QString());
        QString listed;
        // Armed before offer_recovery(), which does not return while its dialog is open; the
        // lambda runs from inside that dialog's event loop.
        auto driver = when_modal<RecoveryDialog>([&](RecoveryDialog *dialog) {
            listed = dialog->findChild<QListWidget *>(QStringLiteral("recovery_list"))->item(0)->text();
            press_named(dialog, QStringLiteral("restore_button"));
        });
        w->offer_recovery();
        QVERIFY(driver.seen());
        QVERIFY2(listed.contains(QStringLiteral("chapter.md")) && listed.contains(QStringLiteral("saved text")),
                 qPrintable(listed));
        QVERIFY(!listed.contains(QStringLiteral("変更されています")));
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("saved text\nunsaved 続き\n"));
        QVERIFY(w->is_modified);
        QCOMPARE(w->current_file, std::optional<QString>(doc));
        QVERIFY(w->windowTitle().endsWith(QStringLiteral("chapter.md *")));
        QCOMPARE(t.read_file(QStringLiteral("chapter.md")), QByteArray("saved text\n"));
        // Taken over by this program: the orphan is gone, a snapshot of its own stands in.
        QVERIFY(!QFile::exists(orphan));
        // Writes the window's own snapshot at once, so that the next line can read it without
        // waiting for the timers.
        QVERIFY(w->recovery->flush());
        QCOMPARE(read_snapshot(w->recovery->snapshot_path())->text, w->editor->toPlainText());

        w->save_file();
        QCOMPARE(t.read_file(QStringLiteral("chapter.md")), QByteArray("saved text\nunsaved 続き\n"));
    }

    // Several orphans: the changed file is pointed out, 破棄 drops one, 後で keeps the rest.
    void discard_and_later()
    {
        TestEnv t;
        const QString doc = t.write_file(QStringLiteral("changed.md"), "v1");
        // Neither the size nor the time can fit the two bytes of "v1", so the file counts as
        // changed since the snapshot was taken.
        const RecoveryBase stale{999, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)};
        const QString first = plant_orphan(t, QStringLiteral("1-a"),
                                           RecoverySnapshot{doc, QDateTime::currentDateTimeUtc(), stale, "edited"});
        // A draft without a file has neither path nor base, and is listed as 無題. It is dated a
        // minute earlier than the first snapshot.
        const QString second = plant_orphan(
            t, QStringLiteral("2-b"),
            RecoverySnapshot{std::nullopt, QDateTime::currentDateTimeUtc().addSecs(-60), std::nullopt, "無題の下書き"});
        auto w = window_with_text(t, QStringLiteral("start"));
        QStringList rounds;
        // Declared outside the lambda so that the second driver outlives the first dialog's
        // callback, in which it is created.
        std::optional<ModalDriver> next;
        // Held in a std::function because the body hands itself on as the handler of the next
        // dialog, which a lambda stored in auto could not do.
        std::function<void(RecoveryDialog *)> drive = [&](RecoveryDialog *dialog) {
            auto *list = dialog->findChild<QListWidget *>(QStringLiteral("recovery_list"));
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->item(i)->text();
            rounds << items.join(QStringLiteral(" | "));
            if (rounds.size() == 1) {
                // The list comes back without the discarded one.
                next.emplace(when_modal<RecoveryDialog>(drive));
                press_named(dialog, QStringLiteral("discard_button"));
            } else {
                // Ends the second round without touching the remaining snapshot, which must still
                // exist afterwards.
                press_named(dialog, QStringLiteral("later_button"));
            }
        };
        auto first_driver = when_modal<RecoveryDialog>(drive);
        w->offer_recovery();
        // One round to discard and one to postpone. A missing second dialog would leave this at 1,
        // and rounds[1] below must not be read then.
        QCOMPARE(rounds.size(), 2);
        QVERIFY2(rounds[0].startsWith(QStringLiteral("changed.md")), qPrintable(rounds[0]));
        QVERIFY(rounds[0].contains(QStringLiteral("変更されています")));
        QVERIFY(rounds[0].contains(QStringLiteral("無題")));
        QVERIFY(!QFile::exists(first));
        QVERIFY(QFile::exists(second));
        QVERIFY(!rounds[1].contains(QStringLiteral("changed.md")));
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("start"));
        QVERIFY(!w->is_modified);
    }

    // A second program's snapshots are its own: never offered while it runs.
    void a_running_program_keeps_its_snapshots()
    {
        TestEnv t;
        quick_snapshots(t);
        auto first = window_with_text(t, QString());
        QSignalSpy written(first->recovery, &DocumentRecovery::written);
        QTest::keyClicks(first->editor, QStringLiteral("first window's text"));
        QVERIFY(wait_for_emissions(written, 1, 5000));
        // Both windows use the same recovery folder, so only the first one's claim on its snapshot
        // keeps it out of the second one's orphans.
        auto second = window_with_text(t, QString());
        QVERIFY(second->recovery->orphans().isEmpty());
        // Once the first is gone without a clean close (as if killed), its text is offered.
        const QString left = first->recovery->snapshot_path();
        // Destroyed without close(), so the clean-up of an orderly exit is skipped and the file
        // stays. The path was fetched beforehand because the recovery object goes with the window.
        first.reset();
        QVERIFY(QFile::exists(left));
        const auto orphans = second->recovery->orphans();
        QCOMPARE(orphans.size(), 1);
        QCOMPARE(orphans.first().snapshot.text, QStringLiteral("first window's text"));
    }

    // Quit and start again: the window, split, zoom, document and caret come back.
    void the_session_comes_back()
    {
        TestEnv t;
        const QString doc = t.write_file(QStringLiteral("long.md"), long_document(300).toUtf8());
        int caret = 0;
        QList<int> sizes;
        {
            auto w = window_with_text(t, long_document(300), {.shown = true, .size = QSize(1000, 700)});
            // The text is put in directly and the path set by hand. The file holds the same text,
            // so nothing is unsaved and the close below needs no answer.
            w->current_file = doc;
            w->set_max_edit_view();
            sizes = w->splitter->sizes();
            w->zoom_in();
            w->zoom_in();
            QTextCursor cursor = w->editor->textCursor();
            cursor.setPosition(5000);
            w->editor->setTextCursor(cursor);
            // Read back rather than assumed to be 5000, so the comparison uses what the editor
            // really took.
            caret = w->editor->textCursor().position();
            QVERIFY(w->close());
        }
        QVERIFY(QFile::exists(t.path(QStringLiteral("session.json"))));
        auto w = window_with_text(t, QString(), {.shown = true, .size = QSize(1000, 700)});
        w->restore_session(true);
        QCOMPARE(w->current_file, std::optional<QString>(doc));
        // Two steps are the starting value, as the test of the damaged session shows, and two came
        // from zoom_in().
        QCOMPARE(w->zoom_steps_applied, 4);
        QCOMPARE(w->splitter->sizes(), sizes);
        // Retried, because the caret may only be in place some time after restore_session()
        // returns.
        QTRY_COMPARE(w->editor->textCursor().position(), caret);
        QVERIFY(!w->is_modified);

        // Without reopening (a document was named), only the window comes back.
        auto other = window_with_text(t, QStringLiteral("named"));
        other->restore_session(false);
        QVERIFY(!other->current_file);
        QCOMPARE(other->zoom_steps_applied, 4);
    }

    // The JSON breaks off inside an array. The window must then keep its defaults and its text,
    // and closing it replaces the damaged file with a readable one.
    void a_damaged_session_is_ignored()
    {
        TestEnv t;
        t.write_file(QStringLiteral("session.json"), "{\"zoom_steps\": [");
        auto w = window_with_text(t, QStringLiteral("text"));
        w->restore_session(true);
        QCOMPARE(w->zoom_steps_applied, 2);
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("text"));
        QVERIFY(w->close());
        QVERIFY(t.read_file(QStringLiteral("session.json")).contains("\"zoom_steps\": 2"));
    }
};

// Supplies a main() with a QApplication, which the windows need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRecoveryWindow)
#include "tst_recovery_window.moc"
