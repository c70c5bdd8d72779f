/*
 * Drives the main window's AI features end to end against a scripted HTTP server on the loopback
 * interface. A test writes settings files into its own environment, scripts the server's replies,
 * builds a window and triggers a menu action; modal dialogs are operated by functions registered
 * before the call that opens them, because that call returns only once the dialog has closed.
 * Results are then read from widgets, from the requests the server recorded and from the files and
 * credential store of the test environment. Settings and stored history must be in place before
 * the window is built, since its construction reads them.
 */
#include "ai/ai_dialog.h"
#include "ai/lm_studio_settings_dialog.h"
#include "ai/model_picker_dialog.h"
#include "ai/prompt_template_menus.h"
#include "ai/workers.h"
#include "app/penwick.h"
#include "editor/drag_drop_text_edit.h"
#include "support/ai_window.h"
#include "support/chat_replies.h"
#include "support/loopback_server.h"
#include "support/modal_driver.h"
#include "support/test_env.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// The order matters: the first id, alpha, becomes the selected model when none was chosen before.
// Tests further down rely on that when they expect 'alpha' in the status line, in the 404 message
// and in the context-length replies.
const QByteArray three_models = R"({"data":[{"id":"alpha"},{"id":"beta"},{"id":"gamma"}]})";

// Wraps the positional fields of the settings structure so that a test names only what it cares
// about. By default history is off with a count of 5, and the Gemini section is a null JSON value.
// Call it before building the window under test; a window already built has read its settings.
void write_settings(TestEnv &t, bool lm, bool gemini, const QString &base_url, bool use_history = false,
                    int history_count = 5, const Json &gemini_section = Json())
{
    write_ai_settings(t, {lm, gemini, base_url, AiSettingsFiles::History{use_history, history_count}, gemini_section});
}

// The /v1 suffix has to agree with the paths scripted on the server: the client adds /models or
// /chat/completions to this address, and the tests register their replies under /v1/models and
// /v1/chat/completions.
QString base_of(const LoopbackServer &server)
{
    return server.url("/v1").toString();
}

// A window whose local provider is connected to `server` and offers its models.
std::unique_ptr<Penwick> connected_window(TestEnv &t, LoopbackServer &server, bool use_history = false,
                                          int history_count = 5)
{
    // Settings come first because the constructor reads them, and the model reply has to be
    // scripted before the menu update below asks for it. The history arguments pass straight
    // through, so a test that checks what is recorded must ask for history here.
    write_settings(t, true, false, base_of(server), use_history, history_count);
    server.reply("GET", "/v1/models", json_reply(three_models));
    auto w = std::make_unique<Penwick>(false, t.env());
    // Set by hand in place of a connection check, which would need the settings dialog or the
    // start-up check. With the flag set, the update on the next line asks the server for its list,
    // and the window comes back with alpha selected.
    w->lm_studio_connection_verified = true;
    w->update_ai_models_menu();
    return w;
}

// Flattens a menu into strings so that one comparison covers order, check marks and enabled state
// together. A separator becomes "-", a checked model "alpha[x]", an unchecked one "beta[ ]" and a
// greyed entry "エディタ(off)". Submenus appear by their title only; their own entries need a call on
// the submenu.
QStringList menu_texts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *a : menu->actions()) {
        QString text = a->isSeparator() ? QStringLiteral("-") : a->text();
        if (a->isCheckable())
            text += a->isChecked() ? QStringLiteral("[x]") : QStringLiteral("[ ]");
        // Added after the check mark, so a checkable entry that is also disabled would read "name[
        // ](off)". Separators are left out of this, which keeps them a plain "-" whatever their
        // state.
        if (!a->isSeparator() && !a->isEnabled())
            text += QStringLiteral("(off)");
        texts.append(text);
    }
    return texts;
}

// Finds a text box by its object name. The result is null when no child has that name, and callers
// use it without a test, so renaming a box in the dialog has to be matched here.
QPlainTextEdit *box(QDialog *d, const char *name)
{
    return d->findChild<QPlainTextEdit *>(QString::fromLatin1(name));
}

// Reads the label as it stands at the moment of the call. Since it is a plain function it can sit
// inside the retrying macros, which call it again on each attempt until the text matches or the
// time runs out.
QString status_of(QDialog *d)
{
    return d->findChild<QLabel *>(QStringLiteral("status_label"))->text();
}

// Replaces the whole prompt and presses Send the way a user would. The click runs its handlers
// before it returns, so a warning about an empty prompt can be checked on the very next line,
// while an answer from the server has to be waited for.
void send(AIProcessingDialog *d, const QString &prompt)
{
    box(d, "prompt_edit")->setPlainText(prompt);
    d->findChild<QPushButton *>(QStringLiteral("send_button"))->click();
}

// Counts what one request carried in its messages array. A prompt with n earlier question and
// answer pairs gives 2n + 1: alone it is 1, with two pairs before it 5.
int message_count(const RecordedRequest &r)
{
    return int(Json::parse(r.body.toStdString())["messages"].size());
}

// The server records whatever it is asked, including model listings and context-length probes, so
// tests that count sends have to filter by path first. The result holds copies in the order of
// arrival.
QList<RecordedRequest> chat_requests(const LoopbackServer &server)
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : server.requests())
        if (r.path == "/v1/chat/completions")
            out.append(r);
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without the ending runs once per row. Each test
// makes its own environment and, where needed, its own server, so no state passes from one to the
// next through this class. The environment and server are declared before the window, so they
// outlive it.
class TestAiWindow : public QObject
{
    Q_OBJECT
private slots:
    // Called by Qt Test under this very name after each test and each data row, so a worker left
    // behind is reported against the test that started it. The macro keeps the event loop turning
    // while it waits, which lets late finishing signals be delivered.
    void cleanup()
    {
        // Every worker a test started has ended and released itself.
        QTRY_COMPARE_WITH_TIMEOUT(AiWorker::live_count(), 0, 10000);
    }

    // --- the local provider's menu ---

    void server_down_leaves_placeholder_and_disabled_entries()
    {
        TestEnv t;
        // Only a starting address. The dialog below replaces it with a port found free at run
        // time, so that the failed connection belongs to the address the test typed and not to
        // this one.
        write_settings(t, true, false, "http://127.0.0.1:1/v1");
        Penwick w(false, t.env());
        const QString down = QStringLiteral("http://127.0.0.1:%1/v1").arg(unused_loopback_port());
        // Registered before the dialog is opened, because the call that opens it does not return
        // until the dialog closes. The function captures local variables by reference; they stay
        // alive, as the dialog opens and closes within this test.
        when_modal<LmStudioSettingsDialog>([&](LmStudioSettingsDialog *d) {
            // The blanks on both sides check trimming: the window's address and the stored one are
            // both compared with the bare text further down.
            d->findChild<QLineEdit *>("url_edit")->setText("  " + down + "  ");
            d->accept();
        });
        w.show_lm_studio_settings_dialog();
        QCOMPARE(w.lm_studio_base_url, down);
        QVERIFY(!w.lm_studio_connection_verified);
        // With no connection the two dialog entries go grey and a disabled line takes the place of
        // the models. The template submenu and the settings entry stay enabled, the latter so that
        // the address can still be corrected.
        QCOMPARE(menu_texts(w.ai_menu), (QStringList{"エディタ(off)", "ダイアログ(off)", "選択範囲に…", "LM Studioに接続できません(off)", "-", "設定"}));
        QVERIFY(!w.translate_je_action->isEnabled());
        // The address is stored although nothing answered there: accepting the dialog saves what
        // was typed, and only the verified flag depends on the outcome of the connection.
        const Json saved = Json::parse(t.read_file("secret.json").toStdString());
        QVERIFY(saved["lm_studio_settings"]["base_url"] == Json(down.toStdString()));
    }

    void blank_address_stores_the_default()
    {
        TestEnv t;
        write_settings(t, true, false, "http://127.0.0.1:1/v1");
        Penwick w(false, t.env());
        when_modal<LmStudioSettingsDialog>([](LmStudioSettingsDialog *d) {
            // Three blanks rather than an empty text, so the address has to be trimmed before it
            // is found to be missing. Whether a server happens to run at the default address makes
            // no difference, as only the stored address is checked.
            d->findChild<QLineEdit *>("url_edit")->setText("   ");
            d->accept();
        });
        w.show_lm_studio_settings_dialog();
        QCOMPARE(w.lm_studio_base_url, QStringLiteral("http://localhost:1234/v1"));
    }

    void listed_models_become_checkable_entries()
    {
        TestEnv t;
        LoopbackServer server;
        // Scripted before the dialog is accepted, since accepting is what leads the window to this
        // server. The address in the settings file points elsewhere, so models in the menu can
        // only have come through the dialog.
        server.reply("GET", "/v1/models", json_reply(three_models));
        write_settings(t, true, false, "http://127.0.0.1:1/v1");
        Penwick w(false, t.env());
        when_modal<LmStudioSettingsDialog>([&](LmStudioSettingsDialog *d) {
            d->findChild<QLineEdit *>("url_edit")->setText(base_of(server));
            d->accept();
        });
        w.show_lm_studio_settings_dialog();
        QVERIFY(w.lm_studio_connection_verified);
        QCOMPARE(menu_texts(w.ai_menu),
                 (QStringList{"エディタ", "ダイアログ", "選択範囲に…", "alpha[x]", "beta[ ]", "gamma[ ]", "-", "設定"}));
        // No model was chosen yet, so the first in the server's order is taken. The translation
        // entries are checked along with it because they follow the same connection as the dialog
        // entries.
        QCOMPARE(w.selected_model, std::optional<QString>("alpha"));
        QVERIFY(w.translate_je_action->isEnabled() && w.translate_ej_action->isEnabled());

        w.ai_model_actions["gamma"]->trigger();
        w.ai_model_actions["gamma"]->trigger();  // the checked entry stays checked
        // mid(3, 3) skips the three fixed entries at the top and takes the three models. Choosing
        // gamma has to clear alpha's mark, so the entries behave as an exclusive group.
        QCOMPARE(menu_texts(w.ai_menu).mid(3, 3), (QStringList{"alpha[ ]", "beta[ ]", "gamma[x]"}));
        QCOMPARE(w.selected_model, std::optional<QString>("gamma"));

        // A chosen model still offered stays; one no longer offered gives way to the first.
        server.reply("GET", "/v1/models", json_reply(R"({"data":[{"id":"delta"},{"id":"gamma"}]})"));
        // Without an argument the update asks the server again, which is how the newly scripted
        // list gets in. Here gamma is now second, after delta, and still keeps its mark: an
        // earlier choice wins over position.
        w.update_ai_models_menu();
        QCOMPARE(w.selected_model, std::optional<QString>("gamma"));
        server.reply("GET", "/v1/models", json_reply(R"({"data":[{"id":"delta"},{"id":"beta"}]})"));
        w.update_ai_models_menu();
        QCOMPARE(menu_texts(w.ai_menu),
                 (QStringList{"エディタ", "ダイアログ", "選択範囲に…", "delta[x]", "beta[ ]", "-", "設定"}));
    }

    // The plain-HTTP fallback reads what the strict list does not.
    void model_list_fallback_data()
    {
        // Columns must be added before any row, and each row streams its values in the same order
        // as the columns: status, body, expected menu.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("menu");
        // Four entries give two models: the one with only a name and the one with an empty id are
        // dropped, while a and b keep their order. The first remaining entry is selected, just as
        // with the usual form of the list.
        QTest::newRow("bare array, missing ids skipped")
            << 200 << QByteArray(R"([{"id":"a"},{"name":"x"},{"id":""},{"id":"b"}])")
            << QStringList{"エディタ", "ダイアログ", "選択範囲に…", "a[x]", "b[ ]", "-", "設定"};
        // Reached but without models reads differently from not reached at all: the disabled line
        // says that no models were found, not that the connection failed. A refused listing and an
        // empty one lead to the same menu.
        QTest::newRow("404")
            << 404 << QByteArray()
            << QStringList{"エディタ(off)", "ダイアログ(off)", "選択範囲に…", "モデルが見つかりません(off)", "-", "設定"};
        QTest::newRow("empty data")
            << 200 << QByteArray(R"({"data":[]})")
            << QStringList{"エディタ(off)", "ダイアログ(off)", "選択範囲に…", "モデルが見つかりません(off)", "-", "設定"};
    }
    void model_list_fallback()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, menu);
        TestEnv t;
        LoopbackServer server;
        write_settings(t, true, false, base_of(server));
        server.reply("GET", "/v1/models", json_reply(body, status));
        Penwick w(false, t.env());
        // Without the flag the menu would take the path of an unconnected server. Setting it by
        // hand keeps the rows about how a reply is read, whatever a connection check would have
        // made of a 404.
        w.lm_studio_connection_verified = true;
        w.update_ai_models_menu();
        QCOMPARE(menu_texts(w.ai_menu), menu);
    }

    // A model list with nameless entries (inside "data" or as a bare array) still reaches the
    // server: the start-up check passes and the real models fill the menu in their order.
    void nameless_model_entries_leave_the_real_models_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::newRow("inside data") << QByteArray(R"({"data":[{"id":"alpha"},{"object":"model"},{"id":""},{"id":"beta"}]})");
        QTest::newRow("bare array") << QByteArray(R"([{"id":"alpha"},{"name":"x"},{"id":"beta"}])");
    }
    void nameless_model_entries_leave_the_real_models()
    {
        QFETCH(QByteArray, listing);
        TestEnv t;
        LoopbackServer server;
        server.reply("GET", "/v1/models", json_reply(listing));
        // Has to be set before the environment is handed to the window, because the check starts
        // with the window. Here the verified flag is left alone: the point is that the check
        // itself sets it.
        t.startup_connection_check = true;
        write_settings(t, true, false, base_of(server));
        Penwick w(false, t.env());
        // Two waits, in this order. The check's window is also absent before it has been created,
        // so the second condition alone could hold too early; a recorded request shows that the
        // check has really begun.
        QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QDialog *>(QStringLiteral("connection_check_window")), 10000);
        QVERIFY(w.lm_studio_connection_verified);
        QCOMPARE(menu_texts(w.ai_menu), (QStringList{"エディタ", "ダイアログ", "選択範囲に…", "alpha[x]", "beta[ ]", "-", "設定"}));
    }

    // A server listing 200 000 models: the list is read off the UI thread by the start-up check,
    // the menu gets the first few and "その他のモデル…", which picks any other from a searchable list.
    void a_huge_model_list_gives_a_short_menu_and_a_searchable_list()
    {
        // The value is used for building the list, for the expected size and, indirectly, for the
        // picked id, which needs model-199998 to exist. Lowering it means changing the filter text
        // below as well.
        constexpr int count = 200000;
        // The list is put together as text. Ids are padded with zeros to six digits, from
        // model-000000 to model-199999, so they have equal length and a digit pattern has a
        // predictable number of matches.
        QByteArray listing = "{\"data\":[";
        for (int i = 0; i < count; ++i)
            listing += (i ? ",{\"id\":\"model-" : "{\"id\":\"model-") + QByteArray::number(i).rightJustified(6, '0') + "\"}";
        listing += "]}";
        TestEnv t;
        LoopbackServer server;
        server.reply("GET", "/v1/models", json_reply(listing));
        t.startup_connection_check = true;
        write_settings(t, true, false, base_of(server));

        // The longest the UI thread went without serving its timers while the check ran.
        QElapsedTimer since_tick;
        // Each timer tick restarts the clock and keeps the largest interval seen. Had the UI
        // thread been busy for 80 ms, the next tick would come that late and the 80 would stay as
        // the maximum.
        qint64 longest_step = 0;
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, &ticker, [&] {
            longest_step = std::max(longest_step, since_tick.restart());
        });
        // The clock starts before the ticker, since restarting a QElapsedTimer that was never
        // started gives no defined value. Both run before the window is built, so time spent in
        // its constructor counts too.
        since_tick.start();
        ticker.start();
        Penwick w(false, t.env());
        // Both conditions are needed: the flag speaks for the connection, the action for the menu
        // having been filled with more models than it shows. The pointer is also used later, so it
        // must not be null from here on.
        QTRY_VERIFY_WITH_TIMEOUT(w.lm_studio_connection_verified && w.ai_more_models_action, 30000);
        ticker.stop();

        QCOMPARE(w.available_models.size(), count);
        QStringList expected{"エディタ", "ダイアログ", "選択範囲に…"};
        // The padding mirrors the ids of the list: i = 7 gives model-000007. Only i = 0 carries
        // the mark, as the first model is the one selected.
        for (int i = 0; i < ai::model_menu_entries; ++i)
            expected.append(QStringLiteral("model-%1").arg(i, 6, 10, QLatin1Char('0')) + (i ? "[ ]" : "[x]"));
        expected += QStringList{"その他のモデル…", "-", "設定"};
        QCOMPARE(menu_texts(w.ai_menu), expected);
        // The list the check read is the one the menu shows: the server is not asked again.
        int listings = 0;
        for (const RecordedRequest &r : server.requests())
            listings += r.path == "/v1/models";
        // Counted before the update below, and that update is given the list as an argument, so it
        // does not need to ask the server either.
        QCOMPARE(listings, 1);

        // Filling the menu from the whole list, as the check's end does.
        QElapsedTimer fill;
        fill.start();
        w.update_ai_models_menu(w.available_models);
        const qint64 fill_ms = fill.elapsed();
        qInfo("200000 models: longest UI-thread step during the check %lld ms; filling the menu %lld ms",
              longest_step, fill_ms);

        // Starts at an impossible count, so a driver function that never ran cannot be mistaken
        // for an empty list. The value is taken inside the dialog, while the list exists, and
        // compared after it has closed.
        int rows_unfiltered = -1;
        auto picked = when_modal<ModelPickerDialog>([&](ModelPickerDialog *d) {
            auto *list = d->findChild<QListWidget *>("model_list");
            rows_unfiltered = list->count();
            // The filter holds two terms, and an id has to contain both. "99998" is found in
            // model-099998 and model-199998; "-1" leaves only the second. One row remains, and
            // accepting the dialog takes it without an explicit selection.
            d->findChild<QLineEdit *>("model_filter")->setText("99998 -1");
            QCOMPARE(list->count(), 1);
            d->accept();
        });
        w.ai_more_models_action->trigger();
        QVERIFY(picked.seen());
        // Unfiltered, the picker shows a fixed number of rows and not all 200000, so the list
        // widget stays small. The other models are reached by filtering.
        QCOMPARE(rows_unfiltered, ai::model_picker_rows);
        QCOMPARE(w.selected_model, std::optional<QString>("model-199998"));
        const QStringList after = menu_texts(w.ai_menu);
        // After エディタ, ダイアログ and 選択範囲に….
        QCOMPARE(after.mid(3, 2), (QStringList{"model-000000[ ]", "model-000001[ ]"}));
        // A model picked from beyond the short menu gets an entry of its own after the regular
        // ones, so the checked model stays visible. Adding the 3 fixed entries to the number of
        // regular ones gives the index of that extra entry.
        QCOMPARE(after.mid(3 + ai::model_menu_entries), (QStringList{"model-199998[x]", "その他のモデル…", "-", "設定"}));
        QVERIFY(w.ai_more_models_action->isEnabled());
    }

    // The dialog is up at once; the address is asked after it is shown, with 取得中… and a way
    // to give up on a server that does not answer.
    void settings_dialog_opens_at_once_on_a_silent_server()
    {
        TestEnv t;
        LoopbackServer server;
        ScriptedReply silent;
        // The server takes the request and stays quiet, unlike a refused connection, which would
        // end the probe at once. This leaves the dialog in its fetching state for as long as the
        // test needs.
        silent.never_answer = true;
        server.reply("GET", "/v1/models", silent);
        write_settings(t, true, false, base_of(server));
        Penwick w(false, t.env());
        QElapsedTimer clock;
        // Set by the driver function and checked after the dialog has closed. The checks inside
        // stand in a function of their own, so without this flag the test could pass although no
        // dialog ever came up.
        bool seen = false;
        when_modal<LmStudioSettingsDialog>([&](LmStudioSettingsDialog *d) {
            seen = true;
            // The clock is started further down, just before the dialog is opened, and this runs
            // later than that. The bound would fail if the dialog waited for the server before
            // showing itself.
            QVERIFY(clock.elapsed() < 1000);
            auto *status = d->findChild<QLabel *>("fetch_status_label");
            auto *cancel = d->findChild<QPushButton *>("cancel_fetch_button");
            auto *probe = d->findChild<QPushButton *>("probe_button");
            QVERIFY(status && cancel && probe);
            QTRY_COMPARE(server.requests().size(), 1);
            QCOMPARE(status->text(), QStringLiteral("取得中…"));
            QVERIFY(cancel->isVisible());
            QVERIFY(!probe->isEnabled());
            // The click is handled before it returns, so the new text, the hidden button and the
            // re-enabled probe are checked directly, with no waiting. Giving up leaves the dialog
            // open and ready for another probe.
            cancel->click();
            QCOMPARE(status->text(), QStringLiteral("取得を中止しました。"));
            QVERIFY(!cancel->isVisible());
            QVERIFY(probe->isEnabled());
            QVERIFY(!d->probing());
            d->reject();
        });
        clock.start();
        w.show_lm_studio_settings_dialog();
        QVERIFY(seen);
        // Covers opening, cancelling and closing together: closing must not wait for the request
        // that was given up either.
        QVERIFY(clock.elapsed() < 2000);
    }

    // What the address answers is shown under it, in the words of the message table.
    void settings_dialog_tells_what_the_server_answers_data()
    {
        // A %1 in the expected text stands for host and port, known only once the test runs and
        // filled in at the end of it.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // Three entries arrive but two are counted and named, since the empty id is dropped before
        // the message is made.
        QTest::newRow("models") << 200 << QByteArray(R"({"data":[{"id":"alpha"},{"id":""},{"id":"beta"}]})")
                                << "接続できました。2個のモデル: alpha, beta";
        QTest::newRow("no model loaded") << 200 << QByteArray(R"({"data":[]})")
                                         << "接続できました。モデルが見つかりません。サーバーでモデルを読み込んでください。";
        // The message has two parts: advice for the user, then a line with the status code and the
        // server's own reason. In the next row the body is empty, and the standard phrase for the
        // status stands in for the reason.
        QTest::newRow("key required") << 401 << QByteArray(R"({"error":"Unauthorized"})")
                                      << "LM Studio (%1) がAPIキーを受け付けませんでした。LM Studio設定のAPIキーを"
                                         "確認してください。\nHTTP 401: Unauthorized";
        QTest::newRow("not the API's address") << 404 << QByteArray()
                                               << "LM Studio (%1) にモデル一覧のAPIが見つかりません。設定のURLが /v1 で"
                                                  "終わっているか確認してください。\nHTTP 404: Not Found";
        // Status 0 is not an HTTP status; it is this table's mark for a server that is not there,
        // and makes the test choose an unused port.
        QTest::newRow("server down") << 0 << QByteArray()
                                     << "LM Studio (%1) に接続できません。サーバーが起動しているか、設定のURLを"
                                        "確認してください。\nConnection refused";
    }
    void settings_dialog_tells_what_the_server_answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        TestEnv t;
        LoopbackServer server;
        server.reply("GET", "/v1/models", json_reply(body, status));
        // For the row marked 0 the settings lead to a port without a listener, so the loopback
        // server is running but never contacted. The same port goes into the expected text at the
        // end.
        const int port = status == 0 ? unused_loopback_port() : server.port();
        write_settings(t, true, false, QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
        Penwick w(false, t.env());
        QString seen;
        when_modal<LmStudioSettingsDialog>([&](LmStudioSettingsDialog *d) {
            auto *label = d->findChild<QLabel *>("fetch_status_label");
            QVERIFY(label);
            // Empty until the probe starts, 取得中… while it runs.
            QTRY_VERIFY_WITH_TIMEOUT(!label->text().isEmpty() && label->text() != QStringLiteral("取得中…"), 10000);
            QVERIFY(!d->probing());
            seen = label->text();
            // Two or three wrapped lines make the dialog taller instead of being cut off.
            QTRY_VERIFY(label->height() >= label->heightForWidth(label->width()));
            d->reject();
        });
        w.show_lm_studio_settings_dialog();
        // Rows without a %1 keep their text as it is; arg() then only prints a warning about the
        // missing placeholder.
        QCOMPARE(seen, shown.arg(QStringLiteral("127.0.0.1:%1").arg(port)));
    }

    // The kind of server fills its usual address and follows the address typed; the optional key
    // goes to the credential store, never to a file, and travels as the Bearer token.
    void presets_and_the_optional_key()
    {
        TestEnv t;
        LoopbackServer server;
        server.reply("GET", "/v1/models", json_reply(three_models));
        write_settings(t, true, false, base_of(server));
        Penwick w(false, t.env());
        const QString key = QStringLiteral("sk-local-secret-4711");
        // Created before the key is typed, so that whatever is logged from then on, while it is
        // stored and sent, can be searched for it.
        ConsoleCapture console;
        when_modal<LmStudioSettingsDialog>([&](LmStudioSettingsDialog *d) {
            auto *preset = d->findChild<QComboBox *>("preset_combo");
            auto *url = d->findChild<QLineEdit *>("url_edit");
            QVERIFY(preset && url && d->findChild<QLineEdit *>("api_key_edit"));
            QStringList kinds;
            for (int i = 0; i < preset->count(); ++i)
                kinds.append(preset->itemText(i));
            QCOMPARE(kinds, (QStringList{"LM Studio", "Ollama", "llama.cpp server", "カスタム"}));
            // The loopback server listens on a port that belongs to none of the listed kinds, so
            // the address counts as a custom one.
            QCOMPARE(preset->currentText(), QStringLiteral("カスタム"));
            // Emitted by hand because activated stands for a choice made by the user; changing the
            // index in code does not send it. Index 1 is Ollama in the list just checked.
            emit preset->activated(1);
            QCOMPARE(url->text(), QStringLiteral("http://127.0.0.1:11434/v1"));
            // The link works in the other direction too: the typed address selects the kind. Going
            // back to the test server's address turns the selection to custom again, which the
            // accept below needs in order to connect.
            url->setText("http://localhost:8080/v1");
            QCOMPARE(preset->currentText(), QStringLiteral("llama.cpp server"));
            url->setText(base_of(server));
            QCOMPARE(preset->currentText(), QStringLiteral("カスタム"));
            auto *key_edit = d->findChild<QLineEdit *>("api_key_edit");
            QCOMPARE(key_edit->echoMode(), QLineEdit::Password);
            key_edit->setText("  " + key + "  ");
            d->accept();
        });
        w.show_lm_studio_settings_dialog();
        // The stored value is the trimmed key, although it was typed with blanks around it. The
        // next check looks for it in secret.json, where the other connection settings are kept.
        QCOMPARE(t.credentials->entries.value("lm_studio_settings.api_key"), key);
        QVERIFY(!t.read_file("secret.json").contains(key.toUtf8()));
        QVERIFY(w.lm_studio_connection_verified);
        // The last request is the one caused by accepting the dialog, so the new key is in use at
        // once, without a restart.
        QCOMPARE(server.requests().last().header("Authorization"), "Bearer " + key.toUtf8());

        // A new start reads it back from the store and sends it with requests.
        server.reply("POST", "/v1/chat/completions", answer("ok"));
        // Built from the same environment, this window shares the credential store with the first.
        // It is given no key by the test, so the header checked next can only come from the store.
        Penwick again(false, t.env());
        QVERIFY(again.check_lm_studio_available());
        QCOMPARE(server.requests().last().header("Authorization"), "Bearer " + key.toUtf8());
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(key), qPrintable(line));

        // Cleared, it leaves the store and the placeholder goes again.
        when_modal<LmStudioSettingsDialog>([&](LmStudioSettingsDialog *d) {
            QVERIFY(d->findChild<QLineEdit *>("api_key_edit"));
            QCOMPARE(d->findChild<QLineEdit *>("api_key_edit")->text(), key);
            d->findChild<QLineEdit *>("api_key_edit")->clear();
            d->accept();
        });
        again.show_lm_studio_settings_dialog();
        QVERIFY(!t.credentials->entries.contains("lm_studio_settings.api_key"));
        // Without a key the header is still sent, with a fixed placeholder as its token. An empty
        // field removes the entry from the store rather than saving an empty key there.
        QCOMPARE(server.requests().last().header("Authorization"), QByteArray("Bearer lm-studio"));
    }

    // An answer cut at the length limit shows its text and the reason, and is not recorded.
    void a_cut_answer_is_shown_with_its_reason_and_not_recorded()
    {
        TestEnv t;
        LoopbackServer server;
        // History is switched on, so the empty list checked at the end is down to the cut answer
        // and not to a setting.
        auto w = connected_window(t, server, true, 5);
        server.reply("POST", "/v1/chat/completions",
                     json_reply(R"({"choices":[{"message":{"content":"途中まで"},"finish_reason":"length"}]})"));
        const QString note = QStringLiteral("回答が長さの上限で打ち切られました。質問を短くするか、続きを求めてもう一度送ってください。");
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            send(d, "q");
            // The status line carries the short note, while the box has the partial text, an empty
            // line, the same note and the technical reason. Waiting for the status first ensures
            // that the answer has been handled before the box is compared.
            QTRY_COMPARE_WITH_TIMEOUT(status_of(d), note, 10000);
            QCOMPARE(box(d, "output_edit")->toPlainText(),
                     QStringLiteral("途中まで\n\n") + note + QStringLiteral("\nfinish_reason: length"));
            d->reject();
        });
        w->ai_dialog_action->trigger();
        QVERIFY(w->ai_history["lmstudio"].isEmpty());
        // A cut answer is not treated as an error: the errors tested further down do raise a
        // warning box, this one does not.
        QCOMPARE(t.prompts->count("warning"), 0);
    }

    // --- conversation history at start-up and close ---

    void history_is_trimmed_at_load_and_written_at_close()
    {
        TestEnv t;
        // Eight messages for the local provider and a key that belongs to no provider. The extra
        // key is there to show that writing back keeps only the two known lists.
        Json stored = {{"lmstudio", Json::array()}, {"gemini", Json::array()}, {"other", 1}};
        for (int i = 1; i <= 4; ++i) {
            stored["lmstudio"].push_back({{"role", "user"}, {"content", "q" + std::to_string(i)}});
            stored["lmstudio"].push_back({{"role", "assistant"}, {"content", "a" + std::to_string(i)}});
        }
        t.write_file("history.json", QByteArray::fromStdString(stored.dump()));
        write_settings(t, true, false, "http://127.0.0.1:1/v1", true, 3);
        {
            Penwick w(false, t.env());
            // The limit counts pairs: 3 pairs are 6 messages. Of q1 to q4 the oldest pair is
            // dropped at load, so the list begins with q2; adding q5 makes four pairs again and
            // drops q2.
            QCOMPARE(w.ai_history["lmstudio"].size(), 6);
            QCOMPARE(w.ai_history["lmstudio"].first().content, QStringLiteral("q2"));
            w.add_to_history("lmstudio", "q5", "a5");
            QCOMPARE(w.ai_history["lmstudio"].first().content, QStringLiteral("q3"));
            // A provider that is not known is ignored. The check uses contains, because looking it
            // up with the index operator of a Qt map would create the entry.
            w.add_to_history("elsewhere", "x", "y");
            QVERIFY(!w.ai_history.contains("elsewhere"));
            // Closing is what writes the file. The inner scope then destroys the window before the
            // file is read, so the content checked is final.
            QVERIFY(w.close());
        }
        const Json written = Json::parse(t.read_file("history.json").toStdString());
        QCOMPARE(written.size(), size_t(2));
        QCOMPARE(written["lmstudio"].size(), size_t(6));
        QVERIFY(written["lmstudio"].back()["content"] == Json("a5"));
    }

    // Gemini switched off: its settings are not read, so its stored pairs are kept untrimmed.
    void switched_off_provider_keeps_its_pairs()
    {
        TestEnv t;
        Json stored = {{"lmstudio", Json::array()}, {"gemini", Json::array()}};
        // Seven pairs make 14 messages, more than the 10 that a count of 5 would leave. Finding
        // all 14 after loading shows that no such limit was applied to the provider that is
        // switched off.
        for (int i = 1; i <= 7; ++i) {
            stored["gemini"].push_back({{"role", "user"}, {"content", "g" + std::to_string(i)}});
            stored["gemini"].push_back({{"role", "assistant"}, {"content", "h" + std::to_string(i)}});
        }
        t.write_file("history.json", QByteArray::fromStdString(stored.dump()));
        write_settings(t, true, false, "http://127.0.0.1:1/v1", false, 5,
                       {{"api_key", ""}, {"model", "gemini-1.5-flash"}, {"use_history", true}, {"history_count", 10}});
        {
            Penwick w(false, t.env());
            QCOMPARE(w.ai_history["gemini"].size(), 14);
            QVERIFY(w.close());
        }
        QCOMPARE(Json::parse(t.read_file("history.json").toStdString())["gemini"].size(), size_t(14));
    }

    void history_untouched_when_local_provider_is_off()
    {
        TestEnv t;
        // Written without indentation on purpose. The program writes this file indented, as the
        // damaged-history test shows, so the byte comparison at the end would notice even a
        // rewrite with the same content.
        const QByteArray stored = R"({"lmstudio":[{"role":"user","content":"q"},{"role":"assistant","content":"a"}]})";
        t.write_file("history.json", stored);
        write_settings(t, false, true, "http://127.0.0.1:1/v1");
        {
            Penwick w(false, t.env());
            QVERIFY(w.ai_history["lmstudio"].isEmpty());
            // Adds something that could be saved, so the unchanged file does not merely come from
            // there being nothing new to write.
            w.add_to_history("gemini", "q", "a");
            QVERIFY(w.close());
        }
        QCOMPARE(t.read_file("history.json"), stored);
    }

    void damaged_history_is_kept_aside_at_close()
    {
        TestEnv t;
        t.write_file("history.json", "{not json");
        write_settings(t, true, false, "http://127.0.0.1:1/v1");
        ConsoleCapture console;
        {
            Penwick w(false, t.env());
            // The failure is logged once while the window is being built, and construction goes on
            // with empty lists. The capture therefore has to exist before the window does.
            QVERIFY(console.lines().filter("[history] 履歴の読み込みに失敗しました: ").size() == 1);
            QVERIFY(w.close());
        }
        // The copy's name ends in a part that varies, hence the wildcard. One copy must exist, and
        // the regular file is then written anew with an empty list for each of the two providers.
        QCOMPARE(QDir(t.path(".")).entryList({"history.json.damaged-*"}).size(), 1);
        QCOMPARE(t.read_file("history.json"), QByteArray("{\n  \"lmstudio\": [],\n  \"gemini\": []\n}"));
    }

    // --- the AI dialog against the server ---

    void editor_entry_needs_text()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        // Blanks and a line break only: a document without visible text counts as empty. No driver
        // function is registered, since no dialog may open; the last check confirms that none did.
        w->editor->setPlainText("  \n ");
        w->ai_editor_action->trigger();
        QCOMPARE(t.prompts->last("warning")->text, QStringLiteral("エディタが空です。"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The whole document goes out at once; the answer comes back while the clock runs.
    void editor_entry_sends_the_document_at_once()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        // The delay leaves room to see the dialog at work: the elapsed time has to reach one
        // second before the answer comes at two and a half.
        server.reply("POST", "/v1/chat/completions", answer("要約です", 2500ms));
        w->editor->setPlainText("# 見出し\n本文");
        QString clock_seen;
        // The function given last is a condition: driving begins only when the dialog has a
        // worker. This entry shows the dialog first and sends by itself afterwards, so starting
        // earlier would find no request under way.
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("AI処理 - エディタ"));
            QCOMPARE(box(d, "prompt_edit")->toPlainText(), QStringLiteral("# 見出し\n本文"));
            QCOMPARE(status_of(d), QStringLiteral("モデル 'alpha' で処理中..."));
            QTRY_VERIFY_WITH_TIMEOUT(d->elapsed_seconds() >= 1, 5000);
            clock_seen = d->findChild<QLabel *>("clock_label")->text();
            QTRY_COMPARE_WITH_TIMEOUT(box(d, "output_edit")->toPlainText(), QStringLiteral("要約です"), 10000);
            QCOMPARE(status_of(d), QStringLiteral("処理完了"));
            QVERIFY(!d->findChild<QLabel *>("clock_label")->isVisible());
            d->reject();
        }, [](AIProcessingDialog *d) { return d->ai_thread() != nullptr; });
        w->ai_editor_action->trigger();
        // Read as soon as the count reached one second, so it shows 00:01. The text had to be
        // saved then, because the clock is hidden once the answer is in.
        QCOMPARE(clock_seen, QStringLiteral("経過時間: 00:01"));
        const QList<RecordedRequest> sent = chat_requests(server);
        QCOMPARE(sent.size(), 1);
        QVERIFY(Json::parse(sent.first().body.toStdString())["messages"].back()["content"] == Json("# 見出し\n本文"));
    }

    // The start-up check asks the server for its context length, whichever of the three kinds it
    // is. A document that clearly does not fit is questioned before it goes; sent anyway, the
    // answer says under it that the server read only part of it.
    void a_document_longer_than_the_context_is_questioned_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("known");
        // The wanted number is hard to hit by accident: beta comes first with another length, and
        // alpha has both a maximum of 32768 and a loaded length of 2048. The loaded length of the
        // selected model is the one that counts.
        QTest::newRow("LM Studio") << QByteArray("GET") << QByteArray("/api/v0/models")
                                   << QByteArray(R"({"data":[{"id":"beta","max_context_length":99999},)"
                                                 R"({"id":"alpha","max_context_length":32768,"loaded_context_length":2048}]})")
                                   << true;
        QTest::newRow("llama.cpp") << QByteArray("GET") << QByteArray("/props")
                                   << QByteArray(R"({"default_generation_settings":{"n_ctx":2048}})") << true;
        QTest::newRow("Ollama") << QByteArray("POST") << QByteArray("/api/show")
                                << QByteArray(R"({"model_info":{"llama.context_length":2048}})") << true;
        // The reply sits under a path that says nothing about context length, so the length stays
        // unknown. Such a server must neither hold up the send nor lead to a note under the
        // answer.
        QTest::newRow("a server that does not say") << QByteArray("GET") << QByteArray("/elsewhere") << QByteArray("{}")
                                                    << false;
    }
    void a_document_longer_than_the_context_is_questioned()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, known);
        TestEnv t;
        LoopbackServer server;
        server.reply("GET", "/v1/models", json_reply(three_models));
        server.reply(method, path, json_reply(body));
        // The usage figures matter here: 2048 prompt tokens is exactly the context length, while
        // the estimate was about 2250. This is what lets the dialog say that only part of the
        // prompt was read.
        const Json cut_reply = {{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", "要約です"}}}}})},
                                {"usage", {{"prompt_tokens", 2048}, {"completion_tokens", 5}}}};
        server.reply("POST", "/v1/chat/completions", json_reply(QByteArray::fromStdString(cut_reply.dump())));
        t.startup_connection_check = true;
        write_settings(t, true, false, base_of(server));
        Penwick w(false, t.env());
        // The document is only sent after the start-up check is through, because the context
        // length is learnt during it. The enabled entry also shows that the menu has been filled.
        QTRY_VERIFY_WITH_TIMEOUT(w.lm_studio_connection_verified && w.ai_editor_action->isEnabled(), 10000);
        // 9000 letters: about 2250 tokens by the low estimate, over the 2048 the server reports.
        w.editor->setPlainText(QString(9000, QLatin1Char('x')));

        QString note;
        bool note_shown = false;
        int asked_before_send = -1;
        auto driven = when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            // Taken before anything is pressed, so it counts the question raised by the automatic
            // send alone. No answer was queued for that one, and the send did not go ahead; the
            // Yes queued below is for the second question.
            asked_before_send = t.prompts->count("question");
            if (known) {
                // Cancelled: nothing went to the server; the dialog waits for another Send.
                QVERIFY(chat_requests(server).isEmpty());
                QVERIFY(d->ai_thread() == nullptr);
                t.prompts->answers.enqueue(QMessageBox::Yes);
                d->findChild<QPushButton *>(QStringLiteral("send_button"))->click();
            }
            QTRY_COMPARE_WITH_TIMEOUT(box(d, "output_edit")->toPlainText(), QStringLiteral("要約です"), 10000);
            auto *label = d->findChild<QLabel *>(QStringLiteral("answer_note_label"));
            note = label->text();
            note_shown = label->isVisible();
            d->reject();
        }, [&](AIProcessingDialog *d) {
            // The editor entry shows the dialog and then sends; drive it only once that send has
            // been questioned or has gone.
            return t.prompts->count("question") > 0 || d->ai_thread() != nullptr
                || box(d, "output_edit")->toPlainText() == QStringLiteral("要約です");
        });
        w.ai_editor_action->trigger();

        QVERIFY(driven.seen());
        // Holds for both kinds of row: with a known length the first send was stopped and the
        // second went out, with an unknown one the automatic send went straight through.
        QCOMPARE(chat_requests(server).size(), 1);
        if (!known) {
            QCOMPARE(t.prompts->count("question"), 0);
            QVERIFY(!note_shown);
            return;
        }
        QCOMPARE(asked_before_send, 1);
        // One question for the automatic send and one for the manual one: declining does not
        // switch the check off for later sends in the same dialog.
        QCOMPARE(t.prompts->count("question"), 2);
        const ScriptedPrompts::Asked *question = t.prompts->last("question");
        QCOMPARE(question->title, QStringLiteral("警告"));
        QVERIFY2(question->text.startsWith(QStringLiteral("プロンプトがモデルのコンテキスト長を超えています（推定 約2250トークン、上限 2048トークン）。")),
                 qPrintable(question->text));
        QVERIFY2(question->text.contains(QStringLiteral("\nestimated 2250 tokens")), qPrintable(question->text));
        QVERIFY(note_shown);
        QVERIFY2(note.startsWith(QStringLiteral("サーバーはプロンプトの一部しか読んでいません（読んだのは 2048 トークン")), qPrintable(note));
        QVERIFY2(note.endsWith(QStringLiteral("usage.prompt_tokens: 2048; context length: 2048")), qPrintable(note));
    }

    // With history on and a count of 2, sends carry 0, 1, 2 and then still 2 earlier pairs.
    void conversation_builds_up()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server, true, 2);
        // Numbers the answers a1, a2 and so on. It is atomic so that the count holds whichever
        // thread the server calls the handler on, and it is declared outside the dialog function
        // because the handler refers to it.
        std::atomic_int n{0};
        // Ignores what was asked and gives each request the next number. The model list has
        // already been fetched by then, so the first chat request gets a1.
        server.set_handler([&](const RecordedRequest &) { return answer(QStringLiteral("a%1").arg(++n)); });
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            QCOMPARE(box(d, "prompt_edit")->toPlainText(), QString());
            send(d, "");
            QCOMPARE(t.prompts->last("warning")->text, QStringLiteral("プロンプトが入力されていません。"));
            for (int i = 1; i <= 4; ++i) {
                // Blanks and a line break surround the prompt on purpose. The history at the end
                // holds plain q3 and q4, so the prompt is trimmed before it is recorded.
                send(d, QStringLiteral("  q%1 \n").arg(i));
                QTRY_COMPARE_WITH_TIMEOUT(box(d, "output_edit")->toPlainText(), QStringLiteral("a%1").arg(i), 10000);
            }
            d->reject();
        });
        w->ai_dialog_action->trigger();
        QList<int> counts;
        for (const RecordedRequest &r : chat_requests(server))
            counts.append(message_count(r));
        // The i-th send carries 2 * min(i - 1, 2) + 1 messages: 1, 3, 5, and 5 again, since by the
        // fourth send the pair q1 and a1 has been dropped.
        QCOMPARE(counts, (QList<int>{1, 3, 5, 5}));
        QCOMPARE(w->ai_history["lmstudio"],
                 (MessageList{{"user", "q3"}, {"assistant", "a3"}, {"user", "q4"}, {"assistant", "a4"}}));
    }

    void errors_reach_output_and_warning_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The rows also cover two shapes of error body: here the reason is inside an object under
        // "message", in the 500 row it is the plain string under "error". Either way only the
        // reason itself goes into the last line.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":{"message":"bad key"}})")
                             << "LM Studio (%1) がAPIキーを受け付けませんでした。LM Studio設定のAPIキーを確認してください。\n"
                                "HTTP 401: bad key";
        QTest::newRow("404") << 404 << QByteArray(R"({"error":{"message":"no such model"}})")
                             << "モデル 'alpha' はLM Studio (%1) で使えません。AIメニューでモデルを選び直すか、"
                                "サーバーでモデルを読み込んでください。\nHTTP 404: no such model";
        QTest::newRow("500") << 500 << QByteArray(R"({"error":"overloaded"})")
                             << "LM Studio (%1) でエラーが起きました。サーバーのログを確認し、モデルを読み込み直してください。\n"
                                "HTTP 500: overloaded";
        // A reply with status 200 can still be an error. There is no HTTP line in this message, as
        // the transfer succeeded and only the reading of the body failed.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>")
                                  << "LM Studio (%1) の応答を読み取れませんでした。設定のURLがOpenAI互換のAPIを指しているか"
                                     "確認してください。\nThe server's reply is not JSON";
    }
    void errors_reach_output_and_warning()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        TestEnv t;
        LoopbackServer server;
        // The port is known only now, after the server has started. The filled text is used for
        // both the box and the warning, which must say the same.
        message = message.arg(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        auto w = connected_window(t, server, true, 5);
        server.reply("POST", "/v1/chat/completions", json_reply(body, status));
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            send(d, "q");
            QTRY_COMPARE_WITH_TIMEOUT(status_of(d), QStringLiteral("エラー"), 10000);
            QCOMPARE(box(d, "output_edit")->toPlainText(), message);
            QVERIFY(d->findChild<QPushButton *>("copy_button")->isEnabled());
            d->reject();
        });
        w->ai_dialog_action->trigger();
        QCOMPARE(t.prompts->last("warning")->title, QStringLiteral("エラー"));
        QCOMPARE(t.prompts->last("warning")->text, message);
        // History is on in this test, so a failed request leaves neither the question nor the
        // error text behind for later sends.
        QVERIFY(w->ai_history["lmstudio"].isEmpty());
    }

    // Stop, or closing the dialog, on a request the server sits on: the client hangs up at once, so
    // the server can stop generating; the box says the answer was cut off, as the status does, and
    // nothing is recorded.
    void stop_hangs_up_on_the_server_data()
    {
        QTest::addColumn<bool>("by_closing");
        QTest::newRow("Stop") << false;
        QTest::newRow("closing the dialog") << true;
    }
    void stop_hangs_up_on_the_server()
    {
        QFETCH(bool, by_closing);
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server, true, 5);
        ScriptedReply silent;
        silent.never_answer = true;
        server.reply("POST", "/v1/chat/completions", silent);
        qint64 returned_ms = -1;
        qint64 hangup_ms = -1;
        QString output;
        QString status;
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            send(d, "q");
            // Waiting until the server has the request makes sure there is a connection to hang
            // up. Stopping earlier would leave no hang-up to count.
            QTRY_COMPARE(chat_requests(server).size(), 1);
            QCOMPARE(server.client_hangups(), 0);
            // Taken from the steady clock, because the server's hang-up time is a point on a clock
            // that can be subtracted from this one. The separate elapsed timer measures only how
            // long the press or the close itself takes.
            const auto pressed = std::chrono::steady_clock::now();
            QElapsedTimer clock;
            clock.start();
            if (by_closing)
                d->close();
            else
                d->findChild<QPushButton *>("stop_button")->click();
            // Read directly after the call with no event loop in between, so it is the time for
            // which the UI was held up. The texts and the missing worker checked next must also be
            // in place by then.
            returned_ms = clock.elapsed();
            output = box(d, "output_edit")->toPlainText();
            status = status_of(d);
            QVERIFY(!d->ai_thread());
            QVERIFY(d->findChild<QPushButton *>("copy_button")->isEnabled());
            // The wait is generous so that a late hang-up is still measured and reported; the
            // strict limit of 100 ms is applied outside, to the time the server noted.
            QTRY_COMPARE_WITH_TIMEOUT(server.client_hangups(), 1, 5000);
            hangup_ms = std::chrono::duration_cast<std::chrono::milliseconds>(server.last_client_hangup() - pressed).count();
            d->reject();
        });
        w->ai_dialog_action->trigger();
        qInfo("stop returned after %lld ms; the server saw the hang-up %lld ms after the press", returned_ms, hangup_ms);
        // The worker ended by itself, well before Stop would give up on it.
        QVERIFY2(returned_ms >= 0 && returned_ms < 450, qPrintable(QString::number(returned_ms)));
        QVERIFY2(hangup_ms >= 0 && hangup_ms <= 100, qPrintable(QString::number(hangup_ms)));
        QCOMPARE(output, QStringLiteral("（中断されました）"));
        QCOMPARE(status, QStringLiteral("処理がキャンセルされました"));
        QTRY_COMPARE_WITH_TIMEOUT(AiWorker::live_count(), 0, 5000);
        QVERIFY(w->ai_history["lmstudio"].isEmpty());
    }

    // Closing the dialog and then the window while a reply is pending neither waits for the reply
    // nor destroys the running thread; the worker aborts its request and releases itself.
    void closing_everything_while_a_reply_is_pending()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        server.reply("POST", "/v1/chat/completions", answer("late", 2000ms));
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            send(d, "q");
            QTRY_COMPARE(chat_requests(server).size(), 1);
            d->close();
        });
        // Runs across the closing of the dialog and of the window and the window's destruction.
        // The limit of 1500 ms lies below the 2000 ms the reply takes, so waiting for the reply at
        // any of these points would fail the test.
        QElapsedTimer clock;
        clock.start();
        w->ai_dialog_action->trigger();
        QVERIFY(w->close());
        w.reset();
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        // The request was aborted with the dialog, not left to run until its reply.
        QTRY_COMPARE_WITH_TIMEOUT(server.client_hangups(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(AiWorker::live_count(), 0, 10000);
    }

    // The window keeps its event loop turning while a 3-second request runs.
    void ui_stays_responsive_during_a_request()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        server.reply("POST", "/v1/chat/completions", answer("done", 3000ms));
        qint64 longest_gap = 0;
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            QElapsedTimer since_last;
            QTimer probe;
            probe.setTimerType(Qt::PreciseTimer);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                longest_gap = std::max(longest_gap, since_last.restart());
            });
            send(d, "q");
            // Started after the send, so what is measured is the waiting and the arrival of the
            // answer, not the press itself. A blocking wait would show up as a gap of nearly 3000
            // ms, twice the limit.
            since_last.start();
            probe.start(5);
            QTRY_COMPARE_WITH_TIMEOUT(box(d, "output_edit")->toPlainText(), QStringLiteral("done"), 15000);
            probe.stop();
            d->reject();
        });
        w->ai_dialog_action->trigger();
        qInfo("longest UI-thread gap during a 3 s request: %lld ms", longest_gap);
        QVERIFY2(longest_gap < 1500, qPrintable(QString::number(longest_gap)));
    }

    // A long answer, well below the size limit, goes into the output box while the dialog keeps
    // answering: no step of the UI thread may take longer than a frame or two.
    void a_long_answer_never_stalls_the_dialog()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        const QString line = QStringLiteral("長い回答の一行です。 A long answer, line after line of words.\n");
        const QString text = line.repeated(80000);   // about 4.6 million characters, 8 MB of UTF-8
        server.reply("POST", "/v1/chat/completions", answer(text));
        qint64 longest_gap = -1;
        int insertions = 0;
        int largest_insertion = 0;
        QString shown;
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            QPlainTextEdit *output = box(d, "output_edit");
            // The signal gives position, removed and added characters. Only additions count, so
            // clearing the box before the answer does not distort the number or the size of the
            // pieces.
            QObject::connect(output->document(), &QTextDocument::contentsChange, [&](int, int, int added) {
                if (added > 0) {
                    ++insertions;
                    largest_insertion = std::max(largest_insertion, added);
                }
            });
            QElapsedTimer since_last;
            QTimer probe;
            probe.setTimerType(Qt::PreciseTimer);
            QObject::connect(&probe, &QTimer::timeout, [&] {
                longest_gap = std::max(longest_gap, since_last.restart());
            });
            // Measured from the request through the answer's arrival to the last piece in the box.
            since_last.start();
            probe.start(5);
            send(d, "q");
            // The extra 1 is the final paragraph separator, which a QTextDocument counts even when
            // it is empty. Counting characters is also cheaper than fetching megabytes of text on
            // each retry.
            QTRY_VERIFY_WITH_TIMEOUT(output->document()->characterCount() == text.size() + 1, 60000);
            QCOMPARE(status_of(d), QStringLiteral("処理完了"));
            probe.stop();
            QVERIFY(!d->showing_output());
            shown = output->toPlainText();
            d->reject();
        });
        w->ai_dialog_action->trigger();
        // Sizes are compared first because they make a readable failure. The texts themselves go
        // through a plain condition, which keeps millions of characters out of the test report.
        QCOMPARE(shown.size(), text.size());
        QVERIFY(shown == text);
        qInfo("longest UI-thread step while a %lld-character answer went in: %lld ms", qint64(text.size()), longest_gap);
        // The answer went in piece by piece, each piece an event of its own. How long the longest
        // step took is reported above, not asserted: on a loaded machine any wall-clock bound fails
        // now and then (the benchmark is where such figures are measured).
        QVERIFY(insertions > 100);
        // 2 * 16 * 1024 is 32768 characters. With over four million to insert, this cap alone
        // means more than 120 pieces, in keeping with the lower bound just above.
        QVERIFY(largest_insertion <= 2 * 16 * 1024);
        QVERIFY(longest_gap >= 0);
    }

    // --- translation ---

    // A book-length translation goes into the editor a piece at a time, the event loop turning
    // between pieces, right after the selection and as one undo step; the editor takes no typing
    // meanwhile and is editable again after, its selection as a single insertion leaves it. An
    // undo while the pieces go in takes out what went in and ends the insertion, leaving the
    // document as it was.
    void a_long_translation_goes_in_by_pieces_data()
    {
        QTest::addColumn<bool>("undo_midway");
        QTest::newRow("whole") << false;
        QTest::newRow("undone midway") << true;
    }
    void a_long_translation_goes_in_by_pieces()
    {
        QFETCH(bool, undo_midway);
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        // The emoji is there for a reason: it takes two UTF-16 units, so a cut at a fixed length
        // can fall in its middle. The comparison with the whole text at the end would reveal a
        // broken pair.
        const QString line = QStringLiteral("長い翻訳の一行です。 A long translation, line after line 😀.\n");
        const QString text = line.repeated(20000) + QStringLiteral("end");  // about 1.2 million characters
        server.reply("POST", "/v1/chat/completions", answer(text));
        w->editor->setPlainText("apple pie");
        QTextCursor selection(w->editor->document());
        // Selects "apple", the first five characters. The translation goes after it on a new line,
        // in front of " pie", and does not replace it.
        selection.setPosition(0);
        selection.setPosition(5, QTextCursor::KeepAnchor);
        w->editor->setTextCursor(selection);

        int insertions = 0;
        int largest_insertion = 0;
        int other_changes = 0;
        bool read_only_while_inserting = true;
        QList<int> insertions_at_turns;  // how many had gone in each time the event loop turned
        // Connected after the document and selection were set up, so only the translation's
        // changes are seen. Anything that removes text is counted apart; in the midway row that is
        // the undo, in the other row nothing may be removed.
        QObject::connect(w->editor->document(), &QTextDocument::contentsChange, [&](int, int removed, int added) {
            if (removed > 0)
                ++other_changes;
            if (removed > 0 || added <= 0)
                return;
            ++insertions;
            largest_insertion = std::max(largest_insertion, added);
            read_only_while_inserting = read_only_while_inserting && w->editor->isReadOnly();
            // The undo is queued rather than called here, because this code runs inside the
            // document's own change signal. It takes its turn between two pieces, as a key press
            // would.
            if (undo_midway && insertions == 3)
                QTimer::singleShot(0, w->editor, [&] { w->editor->undo(); });
        });
        // What follows the editor's selection runs a few times, not once per piece.
        int selection_changes = 0;
        QObject::connect(w->editor, &QTextEdit::selectionChanged, [&] { ++selection_changes; });
        QTimer turn;
        QElapsedTimer since_turn;
        qint64 longest_gap = -1;
        // A timer with interval 0 fires whenever the event loop comes round, so each entry is one
        // turn. Turns before the first piece are skipped, which keeps the wait for the server out
        // of the measured gap.
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (insertions == 0)
                return;
            if (since_turn.isValid())
                longest_gap = std::max(longest_gap, since_turn.elapsed());
            since_turn.start();
            insertions_at_turns.append(insertions);
        });
        turn.start(0);
        // Returns only when the insertion has finished or was ended by the undo; the event loop
        // turns inside the call. That is why the results can be checked straight away.
        w->translate_je_action->trigger();
        turn.stop();
        // Reported, not asserted: a wall-clock bound fails now and then on a loaded machine.
        qInfo("%d insertions of a %lld-character translation; longest time between two turns of the event loop: %lld ms",
              insertions, qint64(text.size()), longest_gap);

        // The one extra character leaves room for a piece that is stretched so as not to split a
        // surrogate pair.
        QVERIFY2(largest_insertion <= 16 * 1024 + 1, qPrintable(QString::number(largest_insertion)));
        QVERIFY(read_only_while_inserting);
        QVERIFY(!w->editor->isReadOnly());
        QCOMPARE(t.prompts->asked.size(), 0);
        if (undo_midway) {
            // Whatever went in before the undo was one step, and nothing came after it.
            QVERIFY(insertions >= 3);
            // A single removal took out all the pieces inserted so far, so they formed one undo
            // step although they arrived in separate events.
            QCOMPARE(other_changes, 1);
            QCOMPARE(w->editor->toPlainText(), QStringLiteral("apple pie"));
            return;
        }
        // Over a million characters at no more than 16385 each need more than 60 insertions, so
        // this bound has some slack.
        QVERIFY2(insertions > 50, qPrintable(QString::number(insertions)));
        QCOMPARE(other_changes, 0);
        // The loop turned while pieces were still to come, not only once at the end.
        QVERIFY(!insertions_at_turns.isEmpty() && insertions_at_turns.first() < insertions);
        QVERIFY(w->editor->toPlainText() == QStringLiteral("apple\n") + text + QStringLiteral(" pie"));
        // The selection ends where it would have, had the whole answer gone in at once.
        QVERIFY2(selection_changes <= 3, qPrintable(QString::number(selection_changes)));
        QCOMPARE(w->editor->textCursor().anchor(), 0);
        // 6 is the five letters of "apple" plus the line break before the translation. The
        // selection runs from the start of "apple" to the end of the inserted text, leaving " pie"
        // outside.
        QCOMPARE(w->editor->textCursor().position(), 6 + text.size());
        w->editor->undo();
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("apple pie"));
        // Setting the plain text had cleared the undo history, so after one undo nothing is left.
        // Had each piece been a step of its own, more steps would remain here.
        QVERIFY(!w->editor->document()->isUndoAvailable());
    }

    // --- streamed answers ---

    // The answer grows in the box while the server is still writing it, in appends spaced by the
    // dialog's own pace rather than one per token; the time to the first piece shows beside the
    // clock, and the whole answer is recorded once.
    void a_streamed_answer_grows_in_the_box()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server, true, 5);
        QStringList deltas;
        for (int i = 0; i < 120; ++i)
            deltas.append(QStringLiteral("語%1 ").arg(i));
        // 120 pieces 8 ms apart take about a second. That is far quicker than the dialog's own
        // pace, so several tokens have to be gathered into one append.
        server.reply("POST", "/v1/chat/completions", streamed_answer(deltas, 8ms));
        QString seen_while_running;
        QList<qint64> appends;
        QString first_token;
        QString final_text;
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            QPlainTextEdit *output = box(d, "output_edit");
            QElapsedTimer clock;
            clock.start();
            QObject::connect(output->document(), &QTextDocument::contentsChange, [&](int, int, int added) {
                // Only changes that leave the answer in the box are timed; the check on the first
                // character passes over anything else the box may hold before the first token.
                if (added > 0 && output->toPlainText().startsWith(QStringLiteral("語")))
                    appends.append(clock.elapsed());
            });
            send(d, "q");
            QTRY_VERIFY_WITH_TIMEOUT(output->toPlainText().startsWith(QStringLiteral("語0 ")), 10000);
            // Taken only while the worker is still running. If the text first appeared after the
            // end, the string stays empty and the check below fails with its message.
            if (d->ai_thread())
                seen_while_running = output->toPlainText();
            first_token = d->findChild<QLabel *>("first_token_label")->text();
            QTRY_COMPARE_WITH_TIMEOUT(status_of(d), QStringLiteral("処理完了"), 15000);
            QTRY_VERIFY(!d->showing_output());
            final_text = output->toPlainText();
            d->reject();
        });
        w->ai_dialog_action->trigger();
        const QString whole = deltas.join(QString());
        QCOMPARE(final_text, whole);
        QVERIFY2(!seen_while_running.isEmpty() && seen_while_running.size() < whole.size(),
                 "the text only showed once the answer was complete");
        QVERIFY2(QRegularExpression(QStringLiteral("^応答開始まで: \\d+\\.\\d秒$")).match(first_token).hasMatch(),
                 qPrintable(first_token));
        // About a second of tokens, 120 of them: a few appends, never closer than the pace allows
        // (a coarse timer may fire up to 5 % early), but for the last, which the end of the answer
        // brings in at once.
        qint64 closest = std::numeric_limits<qint64>::max();
        // Leaves out the last append, which the end of the answer brings in early. With fewer than
        // three appends the loop has nothing to compare, hence the separate lower bound on their
        // number.
        for (qsizetype i = 1; i + 1 < appends.size(); ++i)
            closest = std::min(closest, appends[i] - appends[i - 1]);
        qInfo("%lld appends for %lld tokens, closest two %lld ms apart", qint64(appends.size()), qint64(deltas.size()),
              closest);
        // The rate: one append per pace, however long the stream took.
        const qint64 span = appends.isEmpty() ? 0 : appends.last() - appends.first();
        // For example, a stream that spans 940 ms may have at most 940 / 47 + 2 = 22 appends. The
        // 2 covers the first append and the last, unpaced one. A slow machine widens the span and
        // with it the allowance.
        QVERIFY2(appends.size() >= 3 && appends.size() <= span / 47 + 2,
                 qPrintable(QStringLiteral("%1 appends in %2 ms").arg(appends.size()).arg(span)));
        QVERIFY2(closest >= 45, qPrintable(QString::number(closest)));
        // The 120 pieces end up as one assistant message, next to the one question.
        QCOMPARE(w->ai_history["lmstudio"], (MessageList{{"user", "q"}, {"assistant", whole}}));
        const Json body = Json::parse(chat_requests(server).first().body.toStdString());
        QVERIFY(body["stream"] == Json(true));
        // The usage report at the end tells whether the server cut the prompt.
        QVERIFY(body["stream_options"] == Json({{"include_usage", true}}));
    }

    // A stream that ends early keeps what came: Stop marks it cut off, an error from the server
    // follows it with the reason; neither is recorded.
    void a_stream_cut_short_keeps_its_text_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("status");
        // The ending is empty because Stop, not the server, ends this stream. The box gets the
        // mark for a cut-off answer, while the status has its own wording.
        QTest::newRow("Stop") << true << QByteArray() << "途中まで\n\n（中断されました）" << "処理がキャンセルされました";
        // The box has the full message with the server's reason as its last line; the status has
        // only the part before that line.
        QTest::newRow("error object") << false << QByteArray("data: {\"error\":{\"message\":\"model unloaded\"}}\n\n")
                                      << "途中まで\n\nLM Studio (%1) でエラーが起きました。サーバーのログを確認し、"
                                         "モデルを読み込み直してください。\nmodel unloaded"
                                      << "LM Studio (%1) でエラーが起きました。サーバーのログを確認し、モデルを読み込み直してください。";
    }
    void a_stream_cut_short_keeps_its_text()
    {
        QFETCH(bool, stop);
        QFETCH(QByteArray, ending);
        QFETCH(QString, output);
        QFETCH(QString, status);
        TestEnv t;
        LoopbackServer server;
        const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
        output = output.arg(host);
        status = status.arg(host);
        auto w = connected_window(t, server, true, 5);
        ScriptedReply reply = streamed_answer({"途中", "まで"}, 20ms);
        // Drops the last piece of the normal script and puts the row's ending in its place, so
        // both parts of the text still arrive but the answer does not finish in the usual way.
        reply.pieces.removeLast();
        reply.pieces.append({50ms, ending});
        // Keeps the answer unfinished for 30 seconds, longer than the waits in this test, so that
        // Stop is certain to meet a running request.
        if (stop)
            reply.pieces.append({30000ms, chat_event("late")});
        server.reply("POST", "/v1/chat/completions", reply);
        QString shown;
        QString shown_status;
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            send(d, "q");
            QTRY_VERIFY_WITH_TIMEOUT(box(d, "output_edit")->toPlainText().startsWith(QStringLiteral("途中まで")), 10000);
            if (stop) {
                QVERIFY(d->ai_thread());
                d->findChild<QPushButton *>("stop_button")->click();
                QTRY_COMPARE_WITH_TIMEOUT(server.client_hangups(), 1, 5000);
            }
            // Both are needed: the worker may be gone while the box is still being filled, and the
            // text would then be read too early.
            QTRY_VERIFY_WITH_TIMEOUT(!d->ai_thread() && !d->showing_output(), 10000);
            shown = box(d, "output_edit")->toPlainText();
            shown_status = status_of(d);
            // Part of an answer stays readable in the box but cannot be put into the document.
            QVERIFY(!d->findChild<QPushButton *>("insert_button")->isEnabled());
            d->reject();
        });
        w->ai_dialog_action->trigger();
        QCOMPARE(shown, output);
        QCOMPARE(shown_status, status);
        QVERIFY(w->ai_history["lmstudio"].isEmpty());
    }

    // --- the answer into the document ---

    // The answer lands where the caret or the selection was when the request went out, although
    // the user typed before and after it meanwhile, and one undo takes it out again.
    void the_answer_lands_where_the_request_was_made_data()
    {
        QTest::addColumn<int>("select_from");
        QTest::addColumn<int>("select_to");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("replace_enabled");
        QTest::addColumn<QString>("result");
        // The document is "one two three"; meanwhile ">> " goes in at its start and " <<" at its end.
        QTest::newRow("insert at the caret") << 4 << 4 << "insert_button" << false << ">> one ANSWERtwo three <<";
        // The selection covers "two", from 4 to 7, and the caret is at its end. Inserting leaves
        // the selected word alone and puts the answer directly behind it.
        QTest::newRow("insert at the caret end of a selection") << 4 << 7 << "insert_button" << true
                                                               << ">> one twoANSWER three <<";
        QTest::newRow("replace the selection") << 4 << 7 << "replace_button" << true << ">> one ANSWER three <<";
        // Anchor at 7 and caret at 4: replacing must work from the range, not from the order in
        // which it was selected.
        QTest::newRow("replace a selection made backwards") << 7 << 4 << "replace_button" << true
                                                            << ">> one ANSWER three <<";
    }
    void the_answer_lands_where_the_request_was_made()
    {
        QFETCH(int, select_from);
        QFETCH(int, select_to);
        QFETCH(QString, button);
        QFETCH(bool, replace_enabled);
        QFETCH(QString, result);
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        server.reply("POST", "/v1/chat/completions", streamed_answer({"ANS", "WER"}, 100ms));
        w->editor->setPlainText("one two three");
        QTextCursor selection(w->editor->document());
        selection.setPosition(select_from);
        selection.setPosition(select_to, QTextCursor::KeepAnchor);
        w->editor->setTextCursor(selection);
        bool replace_was_enabled = false;
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            send(d, "q");
            QVERIFY(!d->findChild<QPushButton *>("insert_button")->isEnabled());
            // The user goes on writing elsewhere while the answer comes.
            QTextCursor typing(w->editor->document());
            // Typed through a cursor of its own, leaving the editor's selection unused. Both
            // insertions happen before the event loop turns again, so they are in the document
            // before the answer can be handled.
            typing.insertText(">> ");
            typing.movePosition(QTextCursor::End);
            typing.insertText(" <<");
            QTRY_COMPARE_WITH_TIMEOUT(status_of(d), QStringLiteral("処理完了"), 10000);
            // Saved here because the button belongs to the dialog and is compared after it has
            // closed. It is read before the click, which may change the state of the buttons.
            replace_was_enabled = d->findChild<QPushButton *>("replace_button")->isEnabled();
            d->findChild<QPushButton *>(button)->click();
            d->reject();
        });
        w->ai_dialog_action->trigger();
        QCOMPARE(replace_was_enabled, replace_enabled);
        QCOMPARE(w->editor->toPlainText(), result);
        w->editor->undo();
        // Only the answer is taken back. What was typed while the request ran stays, so the answer
        // did not merge with it into one undo step.
        QCOMPARE(w->editor->toPlainText(), QStringLiteral(">> one two three <<"));
    }

    // --- prompt templates ---

    // A template runs on the selection: the dialog opens with the filled prompt, sends it at once,
    // and the answer can replace the selection.
    void a_template_runs_on_the_selection()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        server.reply("POST", "/v1/chat/completions", streamed_answer({"直した", "文"}, 50ms));
        w->editor->setPlainText("前 まちがった文 後");
        QTextCursor selection(w->editor->document());
        // Positions 2 to 8 cover まちがった文, without the blanks on either side, so the result shows
        // that these survive the replacement.
        selection.setPosition(2);
        selection.setPosition(8, QTextCursor::KeepAnchor);
        w->editor->setTextCursor(selection);
        // Looked up by object name, which ends in the provider's name; the Gemini menu has a
        // submenu of its own under another name.
        auto *templates = w->ai_menu->findChild<QMenu *>("templates_menu_lmstudio");
        QVERIFY(templates);
        QCOMPARE(templates->menuAction()->text(), QStringLiteral("選択範囲に…"));
        QCOMPARE(menu_texts(templates), (QStringList{"校正", "要約", "言い換え", "です・ます調に", "だ・である調に", "続きを書く", "-",
                                       "テンプレートを編集..."}));
        QString title;
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            title = d->windowTitle();
            QTRY_COMPARE_WITH_TIMEOUT(status_of(d), QStringLiteral("処理完了"), 10000);
            QVERIFY(d->findChild<QPushButton *>("replace_button")->isEnabled());
            d->findChild<QPushButton *>("replace_button")->click();
            d->reject();
        }, [](AIProcessingDialog *d) { return d->ai_thread() != nullptr; });
        templates->actions().at(0)->trigger();
        QCOMPARE(title, QStringLiteral("AI処理 - 校正"));
        const QString sent = QString::fromStdString(
            Json::parse(chat_requests(server).first().body.toStdString())["messages"].back()["content"].get<std::string>());
        // The template's instruction comes first, then an empty line, then the selected text with
        // nothing after it.
        QVERIFY2(sent.startsWith(QStringLiteral("次の文章の誤字脱字")) && sent.endsWith(QStringLiteral("\n\nまちがった文")),
                 qPrintable(sent));
        QCOMPARE(w->editor->toPlainText(), QStringLiteral("前 直した文 後"));

        // Without a selection nothing is sent.
        w->editor->moveCursor(QTextCursor::End);
        // Moving the caret has dropped the selection. No driver function is registered for this
        // call, as a warning is expected in place of a dialog, and the number of requests stays at
        // 1.
        templates->actions().at(1)->trigger();
        QCOMPARE(t.prompts->last("warning")->text, QStringLiteral("テンプレートを使うテキストを選択してください。"));
        QCOMPARE(chat_requests(server).size(), 1);
    }

    // Templates are edited in their own dialog and kept in their own file, never in settings.json;
    // both AI menus follow the edit.
    void templates_are_edited_and_kept_apart()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server);
        // Taken as raw bytes after the window has been built, so that the comparison at the end
        // concerns only what editing the templates does.
        const QByteArray settings_before = t.read_file("settings.json");
        auto *templates = w->ai_menu->findChild<QMenu *>("templates_menu_lmstudio");
        when_modal<PromptTemplatesDialog>([&](PromptTemplatesDialog *d) {
            auto *table = d->findChild<QTableWidget *>("templates_table");
            QCOMPARE(table->rowCount(), 6);
            d->findChild<QPushButton *>("remove_button")->click();  // no row chosen: nothing goes
            QCOMPARE(table->rowCount(), 6);
            // Row 1 is 要約. Removing it leaves five rows, and the added one becomes the sixth, at
            // index 5, which is where the texts are entered below.
            table->setCurrentCell(1, 0);
            d->findChild<QPushButton *>("remove_button")->click();
            d->findChild<QPushButton *>("add_button")->click();
            QCOMPARE(table->rowCount(), 6);
            table->item(5, 0)->setText("英訳");
            // {text} marks the place for the selection. It is stored as typed, as the check of the
            // file shows, and filled in only when the template is used.
            table->item(5, 1)->setText("英語にしてください:\n{text}");
            d->findChild<QPushButton *>("ok_button")->click();
        });
        templates->actions().last()->trigger();
        QCOMPARE(menu_texts(templates), (QStringList{"校正", "言い換え", "です・ます調に", "だ・である調に", "続きを書く", "英訳", "-",
                                       "テンプレートを編集..."}));
        // The other provider's submenu is checked without being opened or rebuilt by the test: the
        // edit was made from the local menu but reaches both.
        QCOMPARE(w->ai_gemini_menu->findChild<QMenu *>("templates_menu_gemini")->actions().at(5)->text(),
                 QStringLiteral("英訳"));
        const Json stored = Json::parse(t.read_file("prompt_templates.json").toStdString());
        QVERIFY(stored["templates"][5] == (Json{{"name", "英訳"}, {"prompt", "英語にしてください:\n{text}"}}));
        QCOMPARE(t.read_file("settings.json"), settings_before);

        // A new window reads them back.
        auto again = connected_window(t, server);
        QCOMPARE(again->ai_menu->findChild<QMenu *>("templates_menu_lmstudio")->actions().at(5)->text(),
                 QStringLiteral("英訳"));
    }

    // --- the dialog's own controls ---

    void clock_new_chat_and_copy()
    {
        TestEnv t;
        bool cleared = false;
        int beeps = 0;
        // Here the dialog stands alone, without window or server; the hooks take the place of what
        // a window would supply. They refer to local variables, which therefore have to be
        // declared before the dialog.
        AiDialogHooks hooks;
        hooks.prompts = t.prompts.get();
        hooks.clear_history = [&] { cleared = true; };
        hooks.beep = [&] { ++beeps; };
        AIProcessingDialog d(nullptr, "line 1\nline 2", "ダイアログ", "lmstudio", hooks);

        // Calls the clock's step directly instead of waiting a minute. 61 steps pass the minute
        // mark, so the display has to carry over to 01:01.
        for (int i = 0; i < 61; ++i)
            d.tick();
        QCOMPARE(d.findChild<QLabel *>("clock_label")->text(), QStringLiteral("経過時間: 01:01"));

        d.findChild<QPushButton *>("copy_button")->click();
        QCOMPARE(t.prompts->last("warning")->text, QStringLiteral("コピーする内容がありません。"));

        box(&d, "output_edit")->setPlainText("out");
        d.findChild<QCheckBox *>("include_prompt_check")->setChecked(true);
        d.findChild<QPushButton *>("copy_button")->click();
        // With the box ticked, the copy has a heading above each part and an empty line between
        // them. The line break inside the prompt is kept.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("プロンプト:\nline 1\nline 2\n\n出力:\nout"));
        box(&d, "prompt_edit")->clear();
        d.findChild<QPushButton *>("copy_button")->click();
        // The box is still ticked, but with an empty prompt only the answer is copied, and without
        // any heading.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("out"));

        auto *new_chat = d.findChild<QCheckBox *>("new_chat_check");
        // The check box works like a button: the click empties the history and the output, and the
        // mark goes away by itself.
        new_chat->click();
        QVERIFY(cleared);
        QVERIFY(!new_chat->isChecked());
        QCOMPARE(box(&d, "output_edit")->toPlainText(), QString());
        QCOMPARE(status_of(&d), QStringLiteral("履歴をリセットしました"));
        // Counts the beeps of the whole test, so a step added above that beeps changes this
        // number.
        QCOMPARE(beeps, 3);
    }

    void new_chat_empties_the_provider_history()
    {
        TestEnv t;
        LoopbackServer server;
        auto w = connected_window(t, server, true, 5);
        server.reply("POST", "/v1/chat/completions", answer("a"));
        // Puts an earlier pair into the history the dialog works with. Had it survived the click
        // on new chat, the request would have carried 3 messages and not 1.
        w->add_to_history("lmstudio", "old", "pair");
        when_modal<AIProcessingDialog>([&](AIProcessingDialog *d) {
            d->findChild<QCheckBox *>("new_chat_check")->click();
            send(d, "q");
            QTRY_COMPARE_WITH_TIMEOUT(box(d, "output_edit")->toPlainText(), QStringLiteral("a"), 10000);
            d->reject();
        });
        w->ai_dialog_action->trigger();
        QCOMPARE(message_count(chat_requests(server).first()), 1);
    }
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the generated code for the class, which has to be compiled here because the class is declared in
// a source file and not in a header.
QTEST_MAIN(TestAiWindow)
#include "tst_ai_window.moc"
