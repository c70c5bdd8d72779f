/*
 * Exercises the ten function-key snippets: how a stored table is merged with the defaults, what a
 * key press or a direct call puts into the editor, and how the settings dialog changes names and
 * texts. Merging is tested on plain JSON, the rest on a full window with its own test environment.
 * Dialog tests register a driver first and then open the modal dialog, which the driver fills in
 * and closes from inside. Results are read back from the window, its settings data and, after a
 * save, the file on disk. Expected editor states carry the caret as ‸ and a selection as «» within
 * the string.
 */
#include "app/penwick.h"
#include "editor/custom_snippets.h"
#include "editor/drag_drop_text_edit.h"
#include "preview/preview_browser.h"
#include "support/marked_text.h"
#include "support/modal_driver.h"
#include "support/test_env.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

using Json = nlohmann::ordered_json;

// JSON compared as its compact text: key order counts, as it does in settings.json.
QString dumped(const Json &value)
{
    return QString::fromStdString(value.dump());
}

QString dumped(const char *json_text)
{
    return dumped(Json::parse(json_text));
}

QStringList labels(const Penwick &w)
{
    QStringList result;
    // Follows the order of custom_snippet_keys(), so index 0 belongs to F1 and index 4 to F5, just
    // like the rows of the dialog's table.
    for (const QString &key : custom_snippet_keys())
        result << w.custom_actions.value(key)->text();
    return result;
}

QStringList default_labels()
{
    // Only F1 and F2 come with a name; the loop adds the placeholder for F3 to F10, which makes
    // ten labels.
    QStringList result = {"数字付き段落", "箇条書き"};
    for (int i = 3; i <= 10; ++i)
        result << "未設定";
    return result;
}

QPushButton *button(QDialog *dialog, const QString &text)
{
    // The caption must match exactly, and null comes back when no button carries it.
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Runs the dialog; `drive` gets the open dialog and its table and must close it.
// Returns false when no modal dialog with a table showed up.
bool run_dialog(Penwick &w, const std::function<void(QDialog *, QTableWidget *)> &drive)
{
    bool driven = false;
    // A dialog without a table is rejected unanswered.
    ModalDriver driver = when_modal<QDialog>([&](QDialog *dialog) {
        if (QTableWidget *table = dialog->findChild<QTableWidget *>()) {
            driven = true;
            drive(dialog, table);
        }
    });
    // Doesn't return until the dialog is closed, which is why the driver has to be in place
    // beforehand.
    w.show_custom_settings_dialog();
    driver.stop();
    return driven;
}

void show_and_focus(Penwick &w, QWidget *focus)
{
    // A widget has keyboard focus only while its window is the active one, so the window is shown
    // and activated before the focus is set. Key clicks sent earlier could miss the shortcuts.
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    focus->setFocus();
    QTRY_VERIFY(focus->hasFocus());
}

} // namespace

class TestSnippets : public QObject
{
    Q_OBJECT
private slots:
    void merge_data()
    {
        QTest::addColumn<QString>("stored");  // JSON text
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing table") << "null" << "F1" << "数字付き段落" << "1. ";
        QTest::newRow("table not a mapping") << "[1, 2]" << "F2" << "箇条書き" << "- ";
        // Name and text fall back separately: F1 takes the stored name and keeps the default "1.
        // ".
        QTest::newRow("name only keeps the default text") << "{\"F1\": {\"name\": \"List\"}}" << "F1" << "List" << "1. ";
        // An empty string is a stored value like any other and replaces the default; only a
        // missing or non-text field falls back.
        QTest::newRow("empty texts are taken")
            << "{\"F2\": {\"name\": \"\", \"text\": \"\"}}" << "F2" << "" << "";
        QTest::newRow("non-text field counts as missing")
            << "{\"F2\": {\"name\": 7, \"text\": [\"x\"]}}" << "F2" << "箇条書き" << "- ";
        QTest::newRow("entry not a mapping") << "{\"F3\": \"x\"}" << "F3" << "未設定" << "";
        // The doubled backslash leaves \n for the JSON parser, which turns it into the real line
        // break expected in the last column.
        QTest::newRow("japanese text") << "{\"F10\": {\"name\": \"署名\", \"text\": \"よろしく\\nお願いします\"}}"
                                       << "F10" << "署名" << "よろしく\nお願いします";
        QTest::newRow("other keys untouched by a neighbour")
            << "{\"F4\": {\"name\": \"x\", \"text\": \"y\"}}" << "F5" << "未設定" << "";
    }
    void merge()
    {
        QFETCH(QString, stored);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, text);
        const CustomSettings merged = merge_custom_settings(Json::parse(stored.toStdString()));
        // Whatever was stored, the merged table has ten entries, so a lookup of a valid key finds
        // one.
        QCOMPARE(merged.keys().size(), 10);
        QCOMPARE(merged.value(key), (CustomSnippet{name, text}));
    }

    void stored_table_is_completed_in_memory()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // Holds one key outside the table and one incomplete entry, with F3 as the only usable
        // key.
        w.settings_data["custom_settings"] =
            Json::parse("{\"F11\": {\"name\": \"x\", \"text\": \"y\"}, \"F3\": {\"text\": \"three\"}}");
        w.load_custom_settings();
        const Json &table = w.settings_data["custom_settings"];
        QStringList keys;
        for (const auto &item : table.items())
            keys << QString::fromStdString(item.key());
        // The JSON type keeps insertion order, so this also checks the order. Defaults merely
        // appended to the stored table would leave F3 in front of F1, and F11 must be gone.
        QCOMPARE(keys, custom_snippet_keys());
        QCOMPARE(dumped(table["F3"]), dumped("{\"name\": \"未設定\", \"text\": \"three\"}"));
        QCOMPARE(dumped(table["F1"]), dumped("{\"name\": \"数字付き段落\", \"text\": \"1. \"}"));
        QCOMPARE(w.custom_settings.value("F3").text, QString("three"));
    }

    void new_installation_shows_the_default_names()
    {
        TestEnv t;
        Penwick w(false, t.env());
        QCOMPARE(labels(w), default_labels());
        for (int i = 1; i <= 10; ++i)
            QCOMPARE(w.custom_actions.value(QString("F%1").arg(i))->shortcut(), QKeySequence(QString("F%1").arg(i)));
        QCOMPARE(w.custom_settings, get_default_custom_settings());
    }

    void function_keys_insert_at_the_caret_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        QTest::newRow("F1") << int(Qt::Key_F1) << "a1. ‸b";
        QTest::newRow("F2") << int(Qt::Key_F2) << "a- ‸b";
        // The key codes are consecutive, so i = 3 gives Key_F1 + 2, which is Key_F3. These keys
        // have an empty default text and must leave the line as it was.
        for (int i = 3; i <= 10; ++i)
            QTest::newRow(qPrintable(QString("F%1").arg(i))) << int(Qt::Key_F1 + i - 1) << "a‸b";
    }
    void function_keys_insert_at_the_caret()
    {
        QFETCH(int, key);
        QFETCH(QString, after);
        TestEnv t;
        Penwick w(false, t.env());
        show_and_focus(w, w.editor);
        set_marked(w.editor, "a‸b");
        QTest::keyClick(w.editor, Qt::Key(key));
        QCOMPARE(marked(w.editor), after);
    }

    void function_key_acts_on_the_editor_while_the_preview_has_focus()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // Changed after the window was built, so the key has to look its text up when it is
        // pressed and not when the actions are created.
        w.custom_settings["F5"] = CustomSnippet{"Sign", "-- 山田"};
        set_marked(w.editor, "x‸y");
        show_and_focus(w, w.preview);
        QTest::keyClick(w.preview, Qt::Key_F5);
        QCOMPARE(marked(w.editor), QString("x-- 山田‸y"));
    }

    void snippet_replaces_the_selection_in_one_undo_step()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // The selection spans a line break, so the replacement removes a block boundary as well as
        // characters.
        set_marked(w.editor, "«old\ntext» end");
        w.insert_custom_text("F2");
        QCOMPARE(marked(w.editor), QString("- ‸ end"));
        // Like typing: the ordinary debounced refresh, not the quick one of the MarkDown commands.
        QVERIFY(w._pending_preview_job);
        QCOMPARE(w._pending_preview_job->interval(), 220);
        // One undo has to bring back the old text and take out the new one together; two separate
        // edits would leave the line as " end" here.
        w.editor->undo();
        QCOMPARE(w.editor->toPlainText(), QString("old\ntext end"));
    }

    void empty_snippet_and_unknown_key_change_nothing()
    {
        TestEnv t;
        Penwick w(false, t.env());
        set_marked(w.editor, "«keep»");
        // F7 has an empty default text and F11 is no snippet key. Inserting an empty text over the
        // selection would delete "keep", so the call must stop before it touches the document.
        w.insert_custom_text("F7");
        w.insert_custom_text("F11");
        QCOMPARE(marked(w.editor), QString("«keep»"));
        // An edit that changed nothing visible would still show up here as an undo step.
        QVERIFY(!w.editor->document()->isUndoAvailable());
    }

    void dialog_shows_the_table()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // Row 3 of the dialog must show this entry, which proves that the table is filled from the
        // window's current settings and not from the defaults.
        w.custom_settings["F4"] = CustomSnippet{"Four", "4th"};
        const bool driven = run_dialog(w, [](QDialog *dialog, QTableWidget *table) {
            QCOMPARE(dialog->windowTitle(), QString("カスタム設定"));
            QCOMPARE(dialog->minimumSize(), QSize(600, 400));
            QCOMPARE(table->rowCount(), 10);
            QCOMPARE(table->columnCount(), 3);
            QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("キー"));
            QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("設定名称"));
            QCOMPARE(table->horizontalHeaderItem(2)->text(), QString("入力するキー"));
            for (int c = 0; c < 3; ++c)
                QCOMPARE(table->horizontalHeader()->sectionResizeMode(c), QHeaderView::Stretch);
            QCOMPARE(table->item(9, 0)->text(), QString("F10"));
            // Only the key column is locked; names and texts can be edited.
            QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
            QVERIFY(table->item(0, 1)->flags() & Qt::ItemIsEditable);
            QCOMPARE(table->item(0, 2)->text(), QString("1. "));
            QCOMPARE(table->item(3, 1)->text(), QString("Four"));
            QCOMPARE(table->item(3, 2)->text(), QString("4th"));
            QPushButton *ok = button(dialog, "OK");
            QPushButton *cancel = button(dialog, "キャンセル");
            QVERIFY(ok && cancel);
            // Positions are mapped to the dialog because each button's own x is relative to its
            // parent widget, which need not be the dialog.
            QVERIFY(ok->mapTo(dialog, QPoint()).x() < cancel->mapTo(dialog, QPoint()).x());
            cancel->click();
        });
        QVERIFY(driven);
    }

    void ok_saves_and_relabels()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const bool driven = run_dialog(w, [](QDialog *dialog, QTableWidget *table) {
            // Row 4 is F5, with the name in column 1 and the text in column 2. Row 0 loses its
            // name but keeps its text.
            table->item(4, 1)->setText("Sign");
            table->item(4, 2)->setText("敬具");
            table->item(0, 1)->setText("");
            button(dialog, "OK")->click();
        });
        QVERIFY(driven);
        QStringList expected = default_labels();
        // A cleared name is saved as it is and doesn't fall back to the default label.
        expected[0] = "";
        expected[4] = "Sign";
        QCOMPARE(labels(w), expected);
        QCOMPARE(w.custom_settings.value("F5"), (CustomSnippet{"Sign", "敬具"}));
        QCOMPARE(dumped(w.settings_data["custom_settings"]["F5"]), dumped("{\"name\": \"Sign\", \"text\": \"敬具\"}"));
        QCOMPARE(dumped(w.settings_data["custom_settings"]["F1"]), dumped("{\"name\": \"\", \"text\": \"1. \"}"));
        // And on disk, so the next start shows the same labels.
        const auto on_disk = nlohmann::ordered_json::parse(t.read_file("settings.json").toStdString());
        QCOMPARE(dumped(on_disk["custom_settings"]["F5"]), dumped("{\"name\": \"Sign\", \"text\": \"敬具\"}"));
        // A second window on the same environment has to get the label from the saved settings,
        // since it shares no memory with the first.
        Penwick again(false, t.env());
        QCOMPARE(again.custom_actions.value("F5")->text(), QString("Sign"));
        QCOMPARE(t.prompts->count("information"), 1);
        QCOMPARE(t.prompts->last("information")->title, QString("設定"));
        QCOMPARE(t.prompts->last("information")->text, QString("カスタム設定を保存しました。"));

        // The renamed entry inserts its new text, and the unnamed one still works.
        show_and_focus(w, w.editor);
        set_marked(w.editor, "‸");
        QTest::keyClick(w.editor, Qt::Key_F5);
        QTest::keyClick(w.editor, Qt::Key_F1);
        // F5 gives 敬具 and F1 then adds its untouched "1. " behind it, so the caret ends after
        // both.
        QCOMPARE(marked(w.editor), QString("敬具1. ‸"));
    }

    void ok_takes_a_cell_still_being_edited()
    {
        TestEnv t;
        Penwick w(false, t.env());
        const bool driven = run_dialog(w, [](QDialog *dialog, QTableWidget *table) {
            table->setCurrentCell(2, 2);
            table->editItem(table->item(2, 2));
            // Opening the item puts a line edit into the table's viewport. Its text isn't part of
            // the item until the edit is committed.
            auto *cell_editor = table->viewport()->findChild<QLineEdit *>();
            QVERIFY(cell_editor);
            cell_editor->setText("typed");
            // A click from code doesn't move the focus, so nothing commits the cell on the way;
            // the dialog has to do that itself before it reads the table.
            button(dialog, "OK")->click();
        });
        QVERIFY(driven);
        QCOMPARE(w.custom_settings.value("F3").text, QString("typed"));
    }

    void cancel_changes_nothing()
    {
        TestEnv t;
        Penwick w(false, t.env());
        // A full copy, compared as text at the end, so a change to any other setting or to the key
        // order would show too.
        const Json before = w.settings_data;
        const bool driven = run_dialog(w, [](QDialog *dialog, QTableWidget *table) {
            table->item(4, 1)->setText("Sign");
            table->item(1, 2)->setText("* ");
            button(dialog, "キャンセル")->click();
        });
        QVERIFY(driven);
        QCOMPARE(labels(w), default_labels());
        QCOMPARE(w.custom_settings, get_default_custom_settings());
        QCOMPARE(dumped(w.settings_data), dumped(before));
        QCOMPARE(t.prompts->count("information"), 0);
    }
};

QTEST_MAIN(TestSnippets)
#include "tst_snippets.moc"
