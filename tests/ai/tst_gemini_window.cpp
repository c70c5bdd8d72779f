/*
 * Runs the editor window's Gemini features against loopback HTTP servers with scripted replies:
 * the settings dialog, the AI dialog, the start-up connection check and translation. A test
 * typically scripts the replies, writes settings into a TestEnv, builds a Penwick window, triggers
 * a menu action and then compares widgets, recorded requests, recorded prompts and saved files.
 * Modal dialogs block the call that opens them, so a when_modal callback has to be registered
 * before the action is triggered, and it runs while that call is still waiting. Worker threads can
 * outlive the window that started them, so cleanup() waits for their number to fall to zero
 * between tests.
 */
#include "ai/ai_constants.h"
#include "ai/ai_dialog.h"
#include "ai/gemini_settings_dialog.h"
#include "ai/workers.h"
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "support/ai_window.h"
#include "support/gemini_replies.h"
#include "support/loopback_server.h"
#include "support/modal_driver.h"
#include "support/test_env.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTextCursor>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// One distinctive string serves as the API key, so that the_key_never_leaks() can find it by plain
// substring search in requests, console lines, messages and files.
const QString secret_key = QStringLiteral("AIzaSECRET-never-shown-0815");
// The fixed text placed ahead of the selection in a translation request. The tests compare the
// sent text with prompt plus selection character by character, so the two trailing newlines count.
const QString e_to_j_prompt = QStringLiteral("以下の英文を日本語に翻訳してください。翻訳結果のみを返してください。\n\n");
const QString j_to_e_prompt = QStringLiteral("以下の日本語を英語に翻訳してください。翻訳結果のみを返してください。\n\n");

// The flags are the local provider first and Gemini second; swapping them would test the other
// provider. Callers write the settings before they construct the window.
void write_settings(TestEnv &t, bool lm, bool gemini, const QString &lm_base_url, const Json &gemini_section)
{
    write_ai_settings(t, {lm, gemini, lm_base_url, std::nullopt, gemini_section});
}

// nlohmann turns a list of pairs that each start with a string into an object, in the order given.
// An empty key produces the state in which no key is stored, and the history count stays at 5
// unless a test changes it in the dialog.
Json gemini_section(const QString &key, const QString &model = QStringLiteral("gemini-x"), bool use_history = false)
{
    return {{"api_key", key.toStdString()}, {"model", model.toStdString()}, {"use_history", use_history},
            {"history_count", 5}};
}

// A window whose Gemini provider talks to `server`; `verified` as if the start-up check had passed.
std::unique_ptr<Penwick> gemini_window(TestEnv &t, const LoopbackServer &server, bool verified,
                                       const Json &section = gemini_section(secret_key))
{
    // The API root and the settings have to be in place before the next steps, because t.env() is
    // taken when the window is constructed. Tests that want the window to start the connection
    // check by itself set t.startup_connection_check and build the window directly instead of
    // using this helper.
    t.gemini_api_root = server.url("/").toString();
    write_settings(t, false, true, "http://127.0.0.1:1/v1", section);
    auto w = std::make_unique<Penwick>(false, t.env());
    // The flag is set from outside, without a check having run, so the menu entries must be
    // brought in line by the call that follows. Keep the two together.
    w->gemini_connection_verified = verified;
    w->update_gemini_menu_state();
    return w;
}

// Flattens a menu into its entry texts in order, so that one list comparison covers presence,
// order and enabled state. Separators are dropped and a disabled entry gets a suffix: a disabled
// エディタ comes out as エディタ(off).
QStringList menu_state(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        texts.append(a->text() + (a->isEnabled() ? QString() : QStringLiteral("(off)")));
    }
    return texts;
}

// The number is padded to two digits, so a count of 12 gives gemini-01 to gemini-12 and
// alphabetical order equals numeric order. The refresh test depends on this when it expects the
// first ten names in sequence.
QList<QPair<QString, QString>> numbered_models(int count)
{
    QList<QPair<QString, QString>> models;
    for (int i = 1; i <= count; ++i)
        models.append({QStringLiteral("gemini-%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("generateContent")});
    return models;
}

// Positions count characters from the start of the document and the end is exclusive: 0 to 5 in
// "apple pie" selects "apple". textCursor() returns a copy, so the selection takes effect only
// through setTextCursor().
void select(DragDropTextEdit *editor, int from, int to)
{
    QTextCursor c = editor->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
}

// The running translation's status text, empty when none is shown.
QString translation_status(const Penwick &w)
{
    // isHidden() looks at the label's own state, whereas isVisible() would also be false while the
    // window around it is not shown. A label that does not exist and one that is hidden both give
    // an empty string.
    const auto *label = w.statusBar()->findChild<QLabel *>(QStringLiteral("translation_status"));
    return label && !label->isHidden() ? label->text() : QString();
}

// Reads the first entry of the conversation, which is the new prompt as long as no earlier turns
// are sent along; both callers start with an empty history. A body that is not JSON, or lacks this
// text, ends in an nlohmann exception and not in an empty string.
QString sent_text(const RecordedRequest &r)
{
    return QString::fromStdString(Json::parse(r.body.toStdString())["contents"][0]["parts"][0]["text"].get<std::string>());
}

// Gives null once the window has been destroyed, which is how the tests notice that a check is
// over. A window that was merely hidden would still be found.
QDialog *progress_window(Penwick &w)
{
    return w.findChild<QDialog *>(QStringLiteral("connection_check_window"));
}

// Counts how often the progress window was shown, however briefly.
class ShowRecorder : public QObject
{
public:
    // The filter sits on the application because the window to be watched does not exist yet.
    // Create the recorder before the main window, so that a progress window shown early is counted
    // too. Qt drops the filter by itself when the recorder is destroyed.
    ShowRecorder() { qApp->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("connection_check_window"))
            ++shown;
        // Returning false passes the event on to its receiver, so counting does not change what is
        // shown.
        return false;
    }
};

} // namespace

// QTest keeps the values of data columns as QVariant, so the type must be known to Qt's meta-type
// system for addColumn() and QFETCH. The macro specialises a Qt template and therefore has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(ScriptedReply)

class TestGeminiWindow : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this after each test function, and after each data row. A thread left over from
    // one test would disturb the next, since some tests compare live_count() with exact numbers
    // such as 1.
    void cleanup()
    {
        // Every worker and check a test started has ended and released itself.
        QTRY_COMPARE_WITH_TIMEOUT(AbandonableThread::live_count(), 0, 10000);
    }

    // --- the provider and its settings dialog ---

    // A stored key fills the model box once the dialog is up, keeping the stored model when listed.
    void dialog_fills_models_on_opening_data()
    {
        QTest::addColumn<QString>("stored_model");
        QTest::addColumn<QString>("selected");
        QTest::newRow("stored model listed") << "gemini-b" << "gemini-b";
        // A stored name that the listing lacks gives way to the first entry of the sorted box,
        // here gemini-a.
        QTest::newRow("stored model not listed") << "gemini-zz" << "gemini-a";
    }
    void dialog_fills_models_on_opening()
    {
        QFETCH(QString, stored_model);
        QFETCH(QString, selected);
        TestEnv t;
        LoopbackServer server;
        // Three entries go in and two come out: the one that offers only embedContent is left out.
        // gemini-b is sent ahead of gemini-a, so finding gemini-a at index 0 shows that the dialog
        // sorts the names.
        server.reply("GET", "/v1beta/models",
                     models_page({{"gemini-b", "generateContent"}, {"embedding", "embedContent"}, {"gemini-a", "-"}}));
        auto w = gemini_window(t, server, false, gemini_section(secret_key, stored_model));
        // The dialog blocks trigger() below until the callback presses a button, so the callback
        // must be registered first. A failing QCOMPARE in here returns from the lambda alone, not
        // from the test function.
        when_modal<GeminiSettingsDialog>([&](GeminiSettingsDialog *d) {
            auto *combo = d->findChild<QComboBox *>("model_combo");
            QTRY_COMPARE(combo->count(), 2);
            QCOMPARE(combo->itemText(0), QStringLiteral("gemini-a"));
            QCOMPARE(combo->currentText(), selected);
            auto *key = d->findChild<QLineEdit *>("api_key_edit");
            QCOMPARE(key->echoMode(), QLineEdit::Password);
            QCOMPARE(key->text(), secret_key);
            QCOMPARE(d->windowTitle(), QStringLiteral("Gemini設定"));
            press(d, QDialogButtonBox::Cancel);
        });
        w->gemini_settings_action->trigger();
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(t.prompts->asked.size(), 0);  // the refresh on opening shows nothing
    }

    // OK stores the key trimmed in the credential store (never in secret.json), a blank model as
    // the default, checks at once and reports.
    void ok_saves_checks_and_reports()
    {
        TestEnv t;
        LoopbackServer server;
        // A reply is scripted only for the default model. The test enters three blanks as the
        // model, so a passing check shows that the blank was replaced before the request was sent.
        server.reply("POST", gemini_path("gemini-2.5-flash", "countTokens"), token_count());
        auto w = gemini_window(t, server, false, gemini_section(""));
        QVERIFY(!w->gemini_editor_action->isEnabled());
        when_modal<GeminiSettingsDialog>([&](GeminiSettingsDialog *d) {
            d->findChild<QLineEdit *>("api_key_edit")->setText("  " + secret_key + "  ");
            d->findChild<QComboBox *>("model_combo")->setCurrentText("   ");
            d->findChild<QCheckBox *>("use_history_check")->setChecked(true);
            d->findChild<QSpinBox *>("history_count_spin")->setValue(7);
            press(d, QDialogButtonBox::Ok);
        });
        w->gemini_settings_action->trigger();
        QCOMPARE(t.credentials->entries.value("gemini_settings.api_key"), secret_key);
        const Json saved = Json::parse(t.read_file("secret.json").toStdString())["gemini_settings"];
        // The whole object is compared, so an additional member such as a stored key would fail
        // the test. Because Json is ordered_json, the order of the members counts in this
        // comparison as well.
        QVERIFY(saved == Json::parse(R"({"model":"gemini-2.5-flash","use_history":true,"history_count":7})"));
        QVERIFY(w->gemini_connection_verified);
        QCOMPARE(t.prompts->last("information")->title, QStringLiteral("設定"));
        QCOMPARE(t.prompts->last("information")->text, QStringLiteral("Gemini設定を保存し、接続を確認しました。"));
        QCOMPARE(menu_state(w->ai_gemini_menu), (QStringList{"エディタ", "ダイアログ", "選択範囲に…", "設定"}));
        QVERIFY(w->translate_ej_action->isEnabled());
    }

    // secret.json cannot be written: the user is told, the new values stay in memory.
    void failed_save_is_reported()
    {
        TestEnv t;
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-y", "countTokens"), token_count());
        auto w = gemini_window(t, server, false, gemini_section(""));
        // The path leads into a folder the test does not create, so the file cannot be opened for
        // writing. It is changed after construction, which leaves the window built with its
        // ordinary settings and makes only the save fail.
        w->secret_file = t.path("missing-folder/secret.json");
        ConsoleCapture console;
        when_modal<GeminiSettingsDialog>([&](GeminiSettingsDialog *d) {
            d->findChild<QLineEdit *>("api_key_edit")->setText(secret_key);
            d->findChild<QComboBox *>("model_combo")->setCurrentText("gemini-y");
            press(d, QDialogButtonBox::Ok);
        });
        w->gemini_settings_action->trigger();
        // The save failure is looked up with first() and not last(), because the connection check
        // still runs afterwards and can add a prompt of its own.
        QCOMPARE(t.prompts->asked.first().kind, QStringLiteral("warning"));
        QCOMPARE(t.prompts->asked.first().title, QStringLiteral("エラー"));
        QVERIFY(t.prompts->asked.first().text.startsWith("Gemini設定の保存に失敗しました:\n"));
        QVERIFY(console.contains("[Gemini] 設定の保存に失敗しました: "));
        QVERIFY(w->gemini_settings["model"] == Json("gemini-y"));
        QVERIFY(w->gemini_connection_verified);  // the check still runs with the new values
    }

    // Each row pairs a key typed into the dialog and a scripted listing with the one message
    // expected and the number of entries in the model box afterwards.
    void refresh_button_reports_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<ScriptedReply>("listing");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("items");
        // The message names at most ten models. With 12 in the listing it shows gemini-01 to
        // gemini-10 followed by "...", while the box receives all 12.
        QStringList first_ten;
        for (int i = 1; i <= 10; ++i)
            first_ten.append(QStringLiteral("gemini-%1").arg(i, 2, 10, QLatin1Char('0')));
        QTest::newRow("12 names: first 10 and ...")
            << secret_key << models_page(numbered_models(12)) << "information" << "成功"
            << "12個のモデルを取得しました。\n\n取得したモデル:\n" + first_ten.join('\n') + "\n..." << 12;
        QTest::newRow("refused key: told so, the built-in names shown as unchecked")
            << secret_key << gemini_error(400, "INVALID_ARGUMENT", "API key not valid") << "warning" << "警告"
            << "APIキーが無効です。Gemini設定でキーを確認してください。\nHTTP 400 INVALID_ARGUMENT: API key not valid\n\n"
               "組み込みのモデル名（未確認）を表示しています。"
            << 4;
        QTest::newRow("listing fails otherwise: the cause, the built-in names")
            << secret_key << gemini_error(503, "UNAVAILABLE", "overloaded") << "warning" << "警告"
            << "Gemini APIが一時的に使えません。しばらく待ってから、もう一度送ってください。\n"
               "HTTP 503 UNAVAILABLE: overloaded\n\n組み込みのモデル名（未確認）を表示しています。"
            << 4;
        // A successful reply without models is handled differently from an HTTP error: the box
        // stays at one entry and the built-in names are not offered.
        QTest::newRow("empty listing")
            << secret_key << json_reply("{}") << "warning" << "警告"
            << "モデル一覧の取得に失敗しました。\n\n考えられる原因:\n1. APIキーが正しくない\n2. インターネット接続の問題\n"
               "3. Google Generative AI APIのサービス障害\n\nコンソールに詳細なエラーログが出力されています。"
            << 1;
        // Two blanks count as no key. If a request were sent all the same, the scripted empty
        // listing would lead to the message of the row above, so the text tells the two paths
        // apart.
        QTest::newRow("no key") << "  " << json_reply("{}") << "warning" << "エラー" << "APIキーを入力してください。" << 1;
    }
    void refresh_button_reports()
    {
        QFETCH(QString, key);
        QFETCH(ScriptedReply, listing);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, items);
        TestEnv t;
        LoopbackServer server;
        server.reply("GET", "/v1beta/models", listing);
        auto w = gemini_window(t, server, false, gemini_section(""));
        when_modal<GeminiSettingsDialog>([&](GeminiSettingsDialog *d) {
            d->findChild<QLineEdit *>("api_key_edit")->setText(key);
            auto *button = d->findChild<QPushButton *>("refresh_button");
            button->click();
            // The click starts the fetch, and its result has to be waited for. Checking the box or
            // the button earlier could catch the state of a fetch still under way.
            QTRY_VERIFY(!d->refreshing());
            auto *combo = d->findChild<QComboBox *>("model_combo");
            QCOMPARE(combo->count(), items);
            QCOMPARE(button->text(), QStringLiteral("モデル一覧を取得"));
            QVERIFY(button->isEnabled());
            // Names the API did not give are marked as unchecked.
            const bool built_in = title == QStringLiteral("警告") && items == 4;
            QCOMPARE(combo->itemText(0) == ai::gemini_fallback_models.first(), built_in);
            QCOMPARE(combo->itemData(0, Qt::ToolTipRole).toString().startsWith(QStringLiteral("未確認")), built_in);
            if (built_in)
                QVERIFY(d->findChild<QLabel *>("fetch_status_label")->text().endsWith(
                    QStringLiteral("組み込みのモデル名（未確認）を表示しています。")));
            press(d, QDialogButtonBox::Cancel);
        });
        w->gemini_settings_action->trigger();
        // Opening the dialog without a stored key adds no message, so exactly one is expected and
        // first() is the report of the button.
        QCOMPARE(t.prompts->asked.size(), 1);
        QCOMPARE(t.prompts->asked.first().kind, kind);
        QCOMPARE(t.prompts->asked.first().title, title);
        QCOMPARE(t.prompts->asked.first().text, text);
    }

    // A wrong key on every failure path: the key is sent in the header and nowhere else — no URL,
    // console line, message, dialog text or file.
    void the_key_never_leaks()
    {
        TestEnv t;
        LoopbackServer server;
        // One handler refuses each request whatever its path, so the settings check, the dialog,
        // the translation and the start-up check all run into their failure paths without scripts
        // of their own.
        server.set_handler([](const RecordedRequest &) {
            return gemini_error(400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key.");
        });
        // Capturing starts before the window is built, so that lines written during its
        // construction are searched too.
        ConsoleCapture console;
        auto w = gemini_window(t, server, false, gemini_section(""));
        // Filled inside the dialog's callback, while its widgets still exist, and searched at the
        // end with everything else.
        QString dialog_output;
        {
            // Settings: the refresh with messages, then OK with a failing check.
            when_modal<GeminiSettingsDialog>([&](GeminiSettingsDialog *d) {
                d->findChild<QLineEdit *>("api_key_edit")->setText(secret_key);
                d->findChild<QPushButton *>("refresh_button")->click();
                QTRY_VERIFY(!d->refreshing());
                press(d, QDialogButtonBox::Ok);
            });
            w->gemini_settings_action->trigger();
            QVERIFY(!w->gemini_connection_verified);
            QCOMPARE(t.prompts->last("warning")->text,
                     QStringLiteral("Gemini設定を保存しましたが、接続確認に失敗しました。\n"
                                    "APIキーが無効です。Gemini設定でキーを確認してください。\n"
                                    "HTTP 400 INVALID_ARGUMENT: API key not valid. Please pass a valid API key."));
            QCOMPARE(menu_state(w->ai_gemini_menu), (QStringList{"エディタ(off)", "ダイアログ(off)", "選択範囲に…", "設定"}));
        }
        {
            // A request from the AI dialog.
            when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
                d->findChild<QPlainTextEdit *>("prompt_edit")->setPlainText("質問");
                d->findChild<QPushButton *>("send_button")->click();
                auto *output = d->findChild<QPlainTextEdit *>("output_edit");
                QTRY_VERIFY(output->toPlainText().contains("API key not valid"));
                dialog_output = output->toPlainText() + d->findChild<QLabel *>("status_label")->text();
            });
            // Called directly because the ダイアログ entry was just found to be off, and Qt ignores
            // trigger() on a disabled action.
            w->ai_gemini_process_dialog();
        }
        {
            // A translation, and the start-up check.
            w->gemini_connection_verified = true;
            w->update_gemini_menu_state();
            w->editor->setPlainText("apple");
            select(w->editor, 0, 5);
            w->translate_ej_action->trigger();
            QVERIFY(t.prompts->last("warning")->text.contains("API key not valid"));
            w->check_ai_connections_with_dialog();
            QTRY_VERIFY(!progress_window(*w));
            QVERIFY(!w->gemini_connection_verified);
        }
        // The window is closed before the search below, so files written on closing are covered as
        // well.
        QVERIFY(w->close());

        const QByteArray key = secret_key.toUtf8();
        int header_uses = 0;
        for (const RecordedRequest &r : server.requests()) {
            QVERIFY2(!r.path.contains(key) && !r.body.contains(key), r.path.constData());
            header_uses += r.header("x-goog-api-key") == key ? 1 : 0;
        }
        // Equality with the number of requests means that none went out without the key in its
        // header. The minimum then shows that the paths were really taken: 1 refresh, 3 for the
        // check, 1 from the dialog and 1 translation make 6, before the start-up check adds more.
        QCOMPARE(header_uses, server.requests().size());
        QVERIFY(header_uses >= 6);  // refresh, check (3), request, translation, start-up check
        QVERIFY(!dialog_output.isEmpty() && !dialog_output.contains(secret_key));
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(secret_key), qPrintable(line));
        QVERIFY(console.contains("[Gemini] 接続確認に失敗しました: HTTP 400 INVALID_ARGUMENT"));
        for (const ScriptedPrompts::Asked &a : t.prompts->asked)
            QVERIFY2(!a.text.contains(secret_key), qPrintable(a.text));
        // Subfolders are included, and the raw bytes are searched, so the format of a file does
        // not matter.
        QDirIterator files(t.dir.path(), QDir::Files, QDirIterator::Subdirectories);
        int files_read = 0;
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(key), qPrintable(f.fileName()));
            ++files_read;
        }
        // Without a minimum, an empty folder would let the search above pass without having looked
        // at anything.
        QVERIFY(files_read >= 3);  // settings.json, secret.json, history.json at least
        // The counterpart to the searches: the key was saved, and the credential store is where it
        // has to be.
        QCOMPARE(t.credentials->entries.value("gemini_settings.api_key"), secret_key);
    }

    // The Gemini dialog answers through the worker; with history on, the pair is recorded.
    void gemini_dialog_answers_and_records()
    {
        TestEnv t;
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "streamGenerateContent"), gemini_answer({"答え"}));
        auto w = gemini_window(t, server, true, gemini_section(secret_key, "gemini-x", true));
        QCOMPARE(menu_state(w->ai_gemini_menu), (QStringList{"エディタ", "ダイアログ", "選択範囲に…", "設定"}));
        const ModalDriver driver = when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("AI処理 - ダイアログ"));
            d->findChild<QPlainTextEdit *>("prompt_edit")->setPlainText("質問");
            d->findChild<QPushButton *>("send_button")->click();
            // Read without waiting, because the status must already name the model when click()
            // returns, before a reply is handled.
            QCOMPARE(d->findChild<QLabel *>("status_label")->text(), QStringLiteral("Geminiモデル 'gemini-x' で処理中..."));
            QTRY_COMPARE(d->findChild<QPlainTextEdit *>("output_edit")->toPlainText(), QStringLiteral("答え"));
        });
        w->gemini_dialog_action->trigger();
        QVERIFY(driver.seen());
        QCOMPARE(sent_text(server.requests().first()), QStringLiteral("質問"));
        QCOMPARE(w->ai_history["gemini"], (MessageList{{"user", "質問"}, {"assistant", "答え"}}));
    }

    // The Gemini dialog streams too: the text grows while the API is still sending, and the whole
    // answer is recorded once.
    void gemini_dialog_streams_the_answer()
    {
        TestEnv t;
        LoopbackServer server;
        // The pause of 250 ms leaves the dialog time to show the first piece while later ones are
        // still to come. Replies are matched by path without the query, although the recorded
        // request keeps it, as the comparison with "?alt=sse" below shows.
        server.reply("POST", gemini_path("gemini-x", "streamGenerateContent"),
                     gemini_streamed({"春は", "あけぼの。", "やうやう白くなりゆく"}, 250ms));
        auto w = gemini_window(t, server, true, gemini_section(secret_key, "gemini-x", true));
        QString while_running;
        const ModalDriver driver = when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            d->findChild<QPlainTextEdit *>("prompt_edit")->setPlainText("続けて");
            d->findChild<QPushButton *>("send_button")->click();
            auto *output = d->findChild<QPlainTextEdit *>("output_edit");
            QTRY_VERIFY_WITH_TIMEOUT(output->toPlainText().startsWith(QStringLiteral("春は")), 10000);
            // The text is sampled only while the thread exists, so a finished answer cannot pass
            // for a partial one. If the thread has already ended, the string stays empty and the
            // check after the dialog fails.
            if (d->ai_thread())
                while_running = output->toPlainText();
            QTRY_COMPARE_WITH_TIMEOUT(output->toPlainText(), QStringLiteral("春はあけぼの。やうやう白くなりゆく"), 10000);
            QTRY_VERIFY(!d->ai_thread());
        });
        w->gemini_dialog_action->trigger();
        QVERIFY(driver.seen());
        // The whole answer has 2 + 5 + 10 = 17 characters, so a length from 1 to 16 is text shown
        // before the answer was complete.
        QVERIFY2(!while_running.isEmpty() && while_running.size() < 17, qPrintable(while_running));
        QCOMPARE(server.requests().first().path, gemini_path("gemini-x", "streamGenerateContent") + "?alt=sse");
        QCOMPARE(w->ai_history["gemini"],
                 (MessageList{{"user", "続けて"}, {"assistant", "春はあけぼの。やうやう白くなりゆく"}}));
    }

    // A stalled API host never keeps the dialog from opening: it is up at once, fetches after it is
    // shown, says 取得中… and lets the user give up.
    void dialog_opens_at_once_on_a_stalled_host()
    {
        TestEnv t;
        LoopbackServer server;
        ScriptedReply silent;
        // The request is accepted but gets no reply, so the fetch stays in progress until the test
        // cancels it.
        silent.never_answer = true;
        server.reply("GET", "/v1beta/models", silent);
        auto w = gemini_window(t, server, false);
        // Declared ahead of the callback, which captures it by reference, but started just before
        // trigger(). The time read inside the callback is therefore the time the dialog took to
        // open.
        QElapsedTimer clock;
        const ModalDriver driver = when_modal<GeminiSettingsDialog>([&](GeminiSettingsDialog *d) {
            QVERIFY(clock.elapsed() < 1000);
            auto *status = d->findChild<QLabel *>("fetch_status_label");
            auto *cancel = d->findChild<QPushButton *>("cancel_fetch_button");
            auto *refresh = d->findChild<QPushButton *>("refresh_button");
            QVERIFY(status && cancel);
            // Once the server has the request, the fetch is certainly under way. The texts and
            // buttons checked next are then those of a running fetch.
            QTRY_COMPARE(server.requests().size(), 1);
            QCOMPARE(status->text(), QStringLiteral("取得中…"));
            QCOMPARE(refresh->text(), QStringLiteral("取得中..."));
            QVERIFY(!refresh->isEnabled() && cancel->isVisible());
            cancel->click();
            // No polling here: giving up has to take effect within the click, without waiting for
            // the host.
            QCOMPARE(status->text(), QStringLiteral("取得を中止しました。"));
            QVERIFY(refresh->isEnabled() && !cancel->isVisible());
            QCOMPARE(d->findChild<QComboBox *>("model_combo")->currentText(), QStringLiteral("gemini-x"));
            press(d, QDialogButtonBox::Cancel);
        }, 3s);
        // Should the dialog come up too late for the driver, it is closed so the test fails
        // instead of waiting forever.
        QTimer late_close;
        late_close.setSingleShot(true);
        // The timer is local and is destroyed when the test returns, so it cannot close a dialog
        // that belongs to a later test. Its 15 s lie well beyond the 3 s given to the driver.
        connect(&late_close, &QTimer::timeout, [] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                d->reject();
        });
        late_close.start(15s);
        clock.start();
        w->gemini_settings_action->trigger();
        QVERIFY(driver.seen());
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(t.prompts->asked.size(), 0);
    }

    // A retired stored model (404 for counting and generating, absent from the listing) gives way
    // to a model the listing offers: the check passes, the choice is stored and told once.
    void retired_model_is_replaced_at_the_check()
    {
        TestEnv t;
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-1.5-flash", "countTokens"),
                     gemini_error(404, "NOT_FOUND", "models/gemini-1.5-flash is not found for API version v1beta"));
        server.reply("POST", gemini_path("gemini-1.5-flash", "generateContent"),
                     gemini_error(404, "NOT_FOUND", "models/gemini-1.5-flash is not found for API version v1beta"));
        // The embedding model cannot generate, and the preview model is listed ahead of
        // gemini-2.5-flash. The expected choice therefore differs from the first generating model
        // in the order sent.
        server.reply("GET", "/v1beta/models",
                     models_page({{"embedding-001", "embedContent"}, {"gemini-3-pro-preview", "generateContent"},
                                  {"gemini-2.5-flash", "generateContent,countTokens"}}));
        t.startup_connection_check = true;
        t.gemini_api_root = server.url("/").toString();
        write_settings(t, false, true, "http://127.0.0.1:1/v1", gemini_section(secret_key, "gemini-1.5-flash"));
        ConsoleCapture console;
        // The window starts the check on its own, so the recorder has to be listening before the
        // constructor runs.
        ShowRecorder recorder;
        Penwick w(false, t.env());
        // Two waits are needed. Before the check has begun there is no progress window either, so
        // waiting only for its absence would succeed at once and the results would be read too
        // early.
        QTRY_COMPARE(recorder.shown, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!progress_window(w), 10000);
        const QString told = QStringLiteral("Geminiモデル 'gemini-1.5-flash' は提供されていないため、'gemini-2.5-flash' に"
                                            "切り替えて保存しました。別のモデルはGemini設定で選べます。");
        QVERIFY(w.gemini_connection_verified);
        QVERIFY(w.gemini_settings["model"] == Json("gemini-2.5-flash"));
        QVERIFY(Json::parse(t.read_file("secret.json").toStdString())["gemini_settings"]["model"] == Json("gemini-2.5-flash"));
        QCOMPARE(w.statusBar()->currentMessage(), told);
        // The status bar holds just the latest message, so the console lines are counted to show
        // that the change was announced a single time.
        QCOMPARE(console.lines().count("[Gemini] " + told), 1);
        QCOMPARE(menu_state(w.ai_gemini_menu), (QStringList{"エディタ", "ダイアログ", "選択範囲に…", "設定"}));

        // The next request goes to the model chosen.
        server.reply("POST", gemini_path("gemini-2.5-flash", "streamGenerateContent"), gemini_answer({"はい"}));
        const ModalDriver driver = when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            d->findChild<QPlainTextEdit *>("prompt_edit")->setPlainText("質問");
            d->findChild<QPushButton *>("send_button")->click();
            QTRY_COMPARE(d->findChild<QPlainTextEdit *>("output_edit")->toPlainText(), QStringLiteral("はい"));
        });
        w.gemini_dialog_action->trigger();
        QVERIFY(driver.seen());
    }

    // A reply without a whole answer shows a sentence (with any text that came), never the raw
    // reply, and is never kept in the history.
    void a_reply_without_a_whole_answer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("output");
        QTest::newRow("MAX_TOKENS with partial text")
            << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"途中まで"}]},"finishReason":"MAX_TOKENS"}]})")
            << "途中まで\n\n回答が長さの上限で打ち切られました。質問を短くするか、続きを求めてもう一度送ってください。\n"
               "finishReason: MAX_TOKENS";
        QTest::newRow("SAFETY without text")
            << QByteArray(R"({"candidates":[{"finishReason":"SAFETY","index":0,"safetyRatings":[]}]})")
            << "回答が安全性の判定により止められました。表現を変えて送り直してください。\nfinishReason: SAFETY";
    }
    void a_reply_without_a_whole_answer()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, output);
        TestEnv t;
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "streamGenerateContent"), json_reply(reply));
        // History is switched on, so that the empty history at the end shows the reply was
        // rejected and not that recording was off.
        auto w = gemini_window(t, server, true, gemini_section(secret_key, "gemini-x", true));
        const ModalDriver driver = when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            d->findChild<QPlainTextEdit *>("prompt_edit")->setPlainText("質問");
            d->findChild<QPushButton *>("send_button")->click();
            auto *out = d->findChild<QPlainTextEdit *>("output_edit");
            // The output holds a placeholder while the request runs. Waiting for it to change, and
            // not for the expected text, makes a wrong result fail at once with both texts in the
            // report.
            QTRY_VERIFY(out->toPlainText() != QStringLiteral("処理中..."));
            QCOMPARE(out->toPlainText(), output);
            // A brace in the output would mean that JSON from the reply had reached the user.
            QVERIFY(!out->toPlainText().contains(QLatin1Char('{')));
        });
        w->gemini_dialog_action->trigger();
        QVERIFY(driver.seen());
        QVERIFY(w->ai_history["gemini"].isEmpty());
    }

    // --- the start-up connection check ---

    // Only Gemini on, started by the window itself: the progress window comes and goes, the entries
    // follow the result and the local provider's state is left alone.
    void startup_check_with_only_gemini_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<int>("requests");
        QTest::newRow("key works") << secret_key << true << 1;
        // The progress window must still be shown once in this case, although no request goes out
        // and the entries stay off.
        QTest::newRow("no key stored: nothing sent") << "" << false << 0;
    }
    void startup_check_with_only_gemini()
    {
        QFETCH(QString, key);
        QFETCH(bool, verified);
        QFETCH(int, requests);
        TestEnv t;
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "countTokens"), json_reply(R"({"totalTokens":3})", 200, 600ms));
        t.startup_connection_check = true;
        t.gemini_api_root = server.url("/").toString();
        write_settings(t, false, true, "http://127.0.0.1:1/v1", gemini_section(key));
        ShowRecorder recorder;
        Penwick w(false, t.env());
        w.lm_studio_connection_verified = true;  // must stay as it is: the local server is not checked
        QTRY_COMPARE(recorder.shown, 1);
        QTRY_VERIFY(!progress_window(w));
        QCOMPARE(w.gemini_connection_verified, verified);
        QCOMPARE(w.gemini_editor_action->isEnabled(), verified);
        // In the row without a key, translation must be off even though the local provider's flag
        // was set above, since that provider is switched off in the settings.
        QCOMPARE(w.translate_je_action->isEnabled(), verified);
        QVERIFY(w.lm_studio_connection_verified);
        QCOMPARE(server.requests().size(), requests);
    }

    // While the probe waits, the window names the provider being checked.
    void progress_window_while_gemini_is_probed()
    {
        TestEnv t;
        LoopbackServer server;
        // The delay keeps the probe waiting long enough for the window's properties and its status
        // text to be read.
        server.reply("POST", gemini_path("gemini-x", "countTokens"), json_reply(R"({"totalTokens":3})", 200, 1500ms));
        auto w = gemini_window(t, server, false);
        w->check_ai_connections_with_dialog();
        // The window must be up as soon as the call returns, so there is no polling. The pointer
        // is good only until the check ends, which is why the later wait looks the window up
        // again.
        QDialog *progress = progress_window(*w);
        QVERIFY(progress && progress->isVisible());
        QCOMPARE(progress->windowTitle(), QStringLiteral("AI機能確認中"));
        QVERIFY(!progress->isModal());
        // The user gets no button to close, minimise or maximise the window. CustomizeWindowHint
        // is checked as well because Qt adds its default title bar buttons when that flag is
        // missing.
        QCOMPARE(progress->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint), Qt::WindowFlags());
        QVERIFY(progress->windowFlags().testFlag(Qt::CustomizeWindowHint));
        // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator and no
        // percentage, which suits a check of unknown length.
        QCOMPARE(progress->findChild<QProgressBar *>()->maximum(), 0);
        QTRY_COMPARE(progress->findChild<QLabel *>("status_label")->text(),
                     QStringLiteral("Geminiの接続を確認しています..."));
        QVERIFY(!w->gemini_connection_verified);
        QTRY_VERIFY(!progress_window(*w));
        QVERIFY(w->gemini_connection_verified);
    }

    // Both on: the local server's models fill the "AI" menu; Gemini with a wrong key stays off.
    void startup_check_with_both_providers()
    {
        TestEnv t;
        LoopbackServer lm;
        lm.reply("GET", "/v1/models", json_reply(R"({"data":[{"id":"alpha"},{"id":"beta"}]})"));
        // Each provider gets a server of its own, so that the requests can be counted separately
        // at the end.
        LoopbackServer gemini;
        gemini.set_handler([](const RecordedRequest &) { return gemini_error(400, "INVALID_ARGUMENT", "bad key"); });
        t.startup_connection_check = true;
        t.gemini_api_root = gemini.url("/").toString();
        write_settings(t, true, true, lm.url("/v1").toString(), gemini_section(secret_key));
        ShowRecorder recorder;
        Penwick w(false, t.env());
        // Read before the test returns to the event loop, this is the menu as the window starts
        // out: the entries are off and a placeholder stands where the model names will go.
        QCOMPARE(menu_state(w.ai_menu), (QStringList{"エディタ(off)", "ダイアログ(off)", "選択範囲に…", "LM Studioに接続できません(off)", "設定"}));
        QTRY_COMPARE(recorder.shown, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!progress_window(w), 10000);
        QCOMPARE(menu_state(w.ai_menu), (QStringList{"エディタ", "ダイアログ", "選択範囲に…", "alpha", "beta", "設定"}));
        QCOMPARE(w.selected_model, std::optional<QString>("alpha"));
        QCOMPARE(menu_state(w.ai_gemini_menu), (QStringList{"エディタ(off)", "ダイアログ(off)", "選択範囲に…", "設定"}));
        QVERIFY(w.translate_je_action->isEnabled());
        // A refused key leads to the same three requests per check that the_key_never_leaks()
        // counts.
        QCOMPARE(gemini.requests().size(), 3);
    }

    // Closing the window while the probe waits neither waits for the reply nor destroys the
    // running thread: the window goes at once, the thread ends later and releases itself.
    void closing_the_window_during_the_check()
    {
        TestEnv t;
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "countTokens"), json_reply(R"({"totalTokens":3})", 200, 1500ms));
        auto w = gemini_window(t, server, false);
        w->check_ai_connections_with_dialog();
        // Closing only makes sense once the request has reached the server, because then the
        // thread is known to be waiting for the reply.
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(AbandonableThread::live_count(), 1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(w->close());
        w.reset();
        // The limit lies below the reply's delay of 1500 ms. If close() or the destructor waited
        // for the answer, the clock would go past it.
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(AbandonableThread::live_count(), 1);  // still running, not destroyed
        QTRY_COMPARE_WITH_TIMEOUT(AbandonableThread::live_count(), 0, 10000);
    }

    // --- translation ---

    // "apple" E->J: the prompt as specified, the answer on a new line after the selection, one undo step.
    void translation_inserts_after_the_selection()
    {
        TestEnv t;
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "generateContent"), gemini_answer({"りんご"}));
        auto w = gemini_window(t, server, true);
        w->editor->setPlainText("apple pie");
        select(w->editor, 0, 5);
        // The action waits for the translation before it returns, so the editor can be compared
        // right afterwards without polling.
        w->translate_ej_action->trigger();
        QCOMPARE(sent_text(server.requests().first()), e_to_j_prompt + "apple");
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("apple\nりんご pie"));
        QCOMPARE(t.prompts->asked.size(), 0);
        w->editor->undo();
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("apple pie"));
    }

    // Both ready: the local server answers; two selected lines travel with U+2029; its history goes
    // ahead of the prompt and stays unchanged.
    void translation_prefers_the_local_server()
    {
        TestEnv t;
        LoopbackServer lm;
        lm.reply("GET", "/v1/models", json_reply(R"({"data":[{"id":"alpha"}]})"));
        lm.reply("POST", "/v1/chat/completions", answer("Hello\nWorld"));
        LoopbackServer gemini;
        t.gemini_api_root = gemini.url("/").toString();
        write_settings(t, true, true, lm.url("/v1").toString(), gemini_section(secret_key));
        // write_settings() has no parameter for the local provider's history, so the written file
        // is changed before the window is constructed from it.
        Json secret = Json::parse(t.read_file("secret.json").toStdString());
        secret["lm_studio_settings"]["use_history"] = true;
        t.write_file("secret.json", QByteArray::fromStdString(secret.dump()));
        Penwick w(false, t.env());
        // Both providers are made ready by hand. What remains to be tested is which of them the
        // translation uses.
        w.lm_studio_connection_verified = true;
        w.update_ai_models_menu();
        w.gemini_connection_verified = true;
        w.update_gemini_menu_state();
        w.add_to_history("lmstudio", "q1", "a1");
        const AiHistory before = w.ai_history;
        w.editor->setPlainText("こんにちは\n世界\n");
        // The first line has 5 characters, the line break is 1 and the second line has 2, so
        // position 8 lies just before the final line break. The answer is therefore expected
        // between 世界 and that break.
        select(w.editor, 0, 8);
        w.translate_je_action->trigger();
        QVERIFY(gemini.requests().isEmpty());
        // The last request is taken because a request for the model list can come ahead of it. The
        // three messages are q1, a1 and the new prompt, which is why the prompt is read at index
        // 2.
        const Json messages = Json::parse(lm.requests().last().body.toStdString())["messages"];
        QCOMPARE(messages.size(), size_t(3));
        // QTextCursor::selectedText() gives a line break inside the selection as U+2029, and the
        // request carries it unchanged.
        QCOMPARE(QString::fromStdString(messages[2]["content"].get<std::string>()),
                 j_to_e_prompt + QStringLiteral("こんにちは\u2029世界"));
        QCOMPARE(w.editor->toPlainText(), QStringLiteral("こんにちは\n世界\nHello\nWorld\n"));
        QCOMPARE(w.ai_history, before);
    }

    // While the answer is awaited the window takes input: keys typed before the selection reach the
    // editor at once, the status counts the seconds, the editor shows a busy cursor. The answer,
    // reasoning removed, lands after the selection that moved meanwhile, as one undo step.
    void translation_leaves_the_window_responsive()
    {
        TestEnv t;
        LoopbackServer server;
        // The delay of 1500 ms is long enough for the status to move from 0秒 to 1秒 while the
        // answer is awaited. The reasoning block is part of the reply and must not reach the
        // editor.
        server.reply("POST", gemini_path("gemini-x", "generateContent"),
                     gemini_answer({"<think>apple は果物</think>\nりんご"}, 1500ms));
        auto w = gemini_window(t, server, true);
        w->editor->setPlainText("apple pie");
        select(w->editor, 0, 5);

        QString first_status;
        QString later_status;
        Qt::CursorShape busy_shape = Qt::ArrowCursor;
        // Minus one stands for no measurement yet, so the range check below fails if the editor
        // did not react to a single key.
        qint64 worst_latency = -1;
        int typed = 0;
        QElapsedTimer since_post;
        QTimer typist;
        typist.setTimerType(Qt::PreciseTimer);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            since_post.start();
            // The key is posted to the event queue and not sent directly, so a blocked event loop
            // shows up as latency. Qt takes ownership of a posted event and deletes it.
            QCoreApplication::postEvent(w->editor, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x"));
        });
        QObject::connect(w->editor, &QTextEdit::textChanged, [&] {
            // Each posted key is measured once. After invalidate(), further changes to the text
            // are left out until the next key is posted.
            if (typist.isActive() && since_post.isValid()) {
                worst_latency = std::max(worst_latency, since_post.elapsed());
                since_post.invalidate();
                ++typed;
            }
        });
        // The keys the editor got: a key still queued when the typing stops is taken back, and an
        // answer going in between a key's posting and its arrival also changes the text.
        struct DeliveredKeys : QObject
        {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::KeyPress)
                    ++count;
                return false;
            }
        } delivered;
        w->editor->installEventFilter(&delivered);
        // trigger() below does not return until the translation is over, but it keeps the event
        // loop running. A zero timer gets this block executed inside that loop, while the answer
        // is outstanding.
        QTimer::singleShot(0, [&] {
            QTRY_COMPARE(server.requests().size(), 1);
            first_status = translation_status(*w);
            busy_shape = w->editor->viewport()->cursor().shape();
            // Moving the cursor drops the selection and puts the typed keys ahead of "apple". The
            // place for the answer must then move along with the text and cannot rest on the
            // current cursor or a fixed position.
            w->editor->moveCursor(QTextCursor::Start);
            typist.start(50);
            // The limit of 1400 ms stays just under the reply's 1500 ms, so the wait is over
            // before the answer can clear the status.
            QTRY_COMPARE_WITH_TIMEOUT(translation_status(*w), QStringLiteral("翻訳中… 1秒 (Escで中止)"), 1400);
            later_status = translation_status(*w);
        });
        w->translate_ej_action->trigger();
        typist.stop();
        QCoreApplication::removePostedEvents(w->editor, QEvent::KeyPress);

        qInfo("worst input latency over %d keys while the translation waited: %lld ms", typed, worst_latency);
        // One key every 50 ms allows roughly 30 within the reply's delay. Five is a low threshold
        // that still shows the editor was taking input.
        QVERIFY2(typed >= 5, qPrintable(QString::number(typed)));
        // The limit equals the typing interval, so each measured key had reached the text by about
        // the time the next one was due.
        QVERIFY2(worst_latency >= 0 && worst_latency <= 50, qPrintable(QString::number(worst_latency)));
        QCOMPARE(first_status, QStringLiteral("翻訳中… 0秒 (Escで中止)"));
        QCOMPARE(later_status, QStringLiteral("翻訳中… 1秒 (Escで中止)"));
        QCOMPARE(busy_shape, Qt::BusyCursor);
        QCOMPARE(w->editor->viewport()->cursor().shape(), Qt::IBeamCursor);
        QCOMPARE(translation_status(*w), QString());
        w->editor->removeEventFilter(&delivered);
        const QString xs(delivered.count, QLatin1Char('x'));
        QCOMPARE(w->editor->toPlainText(), xs + QStringLiteral("apple\nりんご pie"));
        QCOMPARE(t.prompts->asked.size(), 0);
        // A single undo removes the answer together with its line break, while the keys typed
        // earlier stay in the text.
        w->editor->undo();
        QCOMPARE(w->editor->toPlainText(), xs + QStringLiteral("apple pie"));
    }

    // Escape while the answer is awaited: the request is aborted (the server sees the client hang
    // up), nothing is inserted, nothing is asked, and the window is as before.
    void escape_cancels_a_translation()
    {
        TestEnv t;
        LoopbackServer server;
        ScriptedReply silent;
        silent.never_answer = true;
        server.reply("POST", gemini_path("gemini-x", "generateContent"), silent);
        auto w = gemini_window(t, server, true);
        w->editor->setPlainText("apple");
        select(w->editor, 0, 5);
        // A steady_clock time point is needed here, not a QElapsedTimer, because it is subtracted
        // from the time point the server records for the hang-up.
        std::chrono::steady_clock::time_point pressed;
        QTimer::singleShot(0, [&] {
            // Escape is pressed only after the server has the request, so an open connection is
            // being aborted and not a request still to be sent.
            QTRY_COMPARE(server.requests().size(), 1);
            pressed = std::chrono::steady_clock::now();
            QTest::keyClick(w->editor, Qt::Key_Escape);
        });
        QElapsedTimer clock;
        clock.start();
        w->translate_ej_action->trigger();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The server can notice the closed connection a little after trigger() has returned, so
        // the count is polled before the time of the hang-up is read.
        QTRY_COMPARE_WITH_TIMEOUT(server.client_hangups(), 1, 5000);
        const qint64 hangup_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(server.last_client_hangup() - pressed).count();
        qInfo("the server saw the hang-up %lld ms after Escape", hangup_ms);
        QVERIFY2(hangup_ms >= 0 && hangup_ms <= 100, qPrintable(QString::number(hangup_ms)));
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("apple"));
        QCOMPARE(w->editor->textCursor().selectedText(), QStringLiteral("apple"));
        QCOMPARE(t.prompts->asked.size(), 0);
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("翻訳を中止しました"));
        QCOMPARE(translation_status(*w), QString());
        QCOMPARE(w->editor->viewport()->cursor().shape(), Qt::IBeamCursor);
        // The host does not answer, so the worker can end in time only because the request was
        // aborted.
        QTRY_COMPARE_WITH_TIMEOUT(AbandonableThread::live_count(), 0, 5000);
    }

    // A late answer is dropped after the time-out message; an error is shown as the worker's text;
    // no selection asks for one. The document never changes.
    void translation_failures_change_nothing_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("warning");
        // The answer takes 1200 ms while the test allows the translation 300 ms, so the message
        // comes first and the answer arrives with nobody waiting for it.
        QTest::newRow("time-out, late answer") << gemini_answer({"遅い"}, 1200ms) << true
                                               << "翻訳処理がタイムアウトしました。";
        QTest::newRow("error") << gemini_error(429, "RESOURCE_EXHAUSTED", "Quota exceeded") << true
                               << "Gemini APIの利用上限に達しました。しばらく待つか、Google AI Studioで利用枠を確認してください。\n"
                                  "HTTP 429 RESOURCE_EXHAUSTED: Quota exceeded";
        // Partial text is not inserted into the document, in contrast to the AI dialog, which
        // shows it above the same sentence.
        QTest::newRow("cut translation") << json_reply(R"({"candidates":[{"content":{"parts":[{"text":"り"}]},"finishReason":"MAX_TOKENS"}]})")
                                         << true
                                         << "回答が長さの上限で打ち切られました。質問を短くするか、続きを求めてもう一度送ってください。\n"
                                            "finishReason: MAX_TOKENS";
        QTest::newRow("no selection") << gemini_answer({"x"}) << false << "翻訳するテキストを選択してください。";
    }
    void translation_failures_change_nothing()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, selected);
        QFETCH(QString, warning);
        TestEnv t;
        // Set before the window is built, because t.env() is taken there. The replies without a
        // delay have to arrive within this time as well.
        t.translation_wait = 300ms;
        LoopbackServer server;
        server.reply("POST", gemini_path("gemini-x", "generateContent"), reply);
        auto w = gemini_window(t, server, true);
        w->editor->setPlainText("apple");
        if (selected)
            select(w->editor, 0, 5);
        QElapsedTimer clock;
        clock.start();
        w->translate_ej_action->trigger();
        // Staying below the late answer's 1200 ms shows that the action returned on its own time
        // limit and did not wait for the reply.
        QVERIFY(clock.elapsed() < 1100);
        // Checked separately because the next lines dereference the result.
        QVERIFY(t.prompts->last("warning"));
        QCOMPARE(t.prompts->last("warning")->title, QStringLiteral("エラー"));
        QCOMPARE(t.prompts->last("warning")->text, warning);
        QTRY_COMPARE_WITH_TIMEOUT(AbandonableThread::live_count(), 0, 10000);  // the late answer has come
        // Whatever the finished worker still had queued for the window is delivered here. The
        // comparison of the text then covers the late answer too.
        QCoreApplication::processEvents();
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("apple"));
        // A late answer or a late error must not add a second message to the one already shown.
        QCOMPARE(t.prompts->count("warning"), 1);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestGeminiWindow)
#include "tst_gemini_window.moc"
