/*
 * Checks the AI logic by calling it directly with fixed input: stored history, provider readiness,
 * request and reply JSON, user messages, model choice and context length. Most tests are tables,
 * with one slot listing the rows and its partner running them. Expected values are exact texts and
 * numbers, so a reworded message or a changed JSON layout fails here and has to be changed in both
 * places. The tests that touch files work in a TestEnv of their own, so they share no state.
 */
#include "ai/ai_dialog.h"
#include "ai/ai_messages.h"
#include "ai/chat_completions_client.h"
#include "ai/context_window.h"
#include "ai/gemini_client.h"
#include "ai/history.h"
#include "ai/model_menu.h"
#include "ai/readiness.h"
#include "ai/server_presets.h"
#include "ai/translation.h"
#include "ai/workers.h"
#include "core/http_call.h"
#include "support/test_env.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using Json = nlohmann::ordered_json;
using ai_messages::Cause;
using ai_messages::Provider;
using namespace std::chrono_literals;

// Qt Test passes table values through QVariant, which needs its own types declared. The macro must
// stand at global scope, so these lines cannot move into the namespace below.
Q_DECLARE_METATYPE(MessageList)
Q_DECLARE_METATYPE(ai_messages::Cause)
Q_DECLARE_METATYPE(readiness::LmStudioState)
Q_DECLARE_METATYPE(readiness::GeminiState)
Q_DECLARE_METATYPE(context_window::Source)

namespace {

// Builds n question and answer pairs, two messages each. pairs(3, 2) gives q2, a2, q3, a3, q4, a4,
// which is how an expected list can start later than the input.
MessageList pairs(int n, int first = 1)
{
    MessageList list;
    for (int i = first; i < first + n; ++i) {
        list.append({QStringLiteral("user"), QStringLiteral("q%1").arg(i)});
        list.append({QStringLiteral("assistant"), QStringLiteral("a%1").arg(i)});
    }
    return list;
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot with the same name
// plus _data. Rename both together, and keep each QFETCH name and type equal to its column.
class TestAiLogic : public QObject
{
    Q_OBJECT
private slots:
    void history_count_data()
    {
        QTest::addColumn<QString>("stored");  // JSON text of the stored value; empty = absent
        QTest::addColumn<int>("fallback");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer") << "7" << 5 << 7;
        // Results are held between 0 and 100: 250 becomes 100 and -3 becomes 0, and neither falls
        // back to 5.
        QTest::newRow("above range") << "250" << 5 << 100;
        QTest::newRow("below range") << "-3" << 5 << 0;
        // Fractions are cut toward zero, not rounded: 2.9 gives 2, and -0.5 gives 0.
        QTest::newRow("fraction truncated") << "2.9" << 5 << 2;
        QTest::newRow("negative fraction toward zero") << "-0.5" << 5 << 0;
        QTest::newRow("text with number and blanks") << "\" 7 \"" << 5 << 7;
        QTest::newRow("text without number") << "\"seven\"" << 5 << 5;
        // Text must hold a whole number. "2.5" falls back to 5, although a JSON number with a
        // fraction is cut instead.
        QTest::newRow("text with fraction") << "\"2.5\"" << 5 << 5;
        // Too many digits for an integer type still mean a large number, so the result is the
        // upper end and not the fallback.
        QTest::newRow("huge digits") << "\"99999999999999999999999\"" << 5 << 100;
        // Booleans count as 1 and 0, while null, arrays and objects give the fallback.
        QTest::newRow("true") << "true" << 5 << 1;
        QTest::newRow("false") << "false" << 5 << 0;
        QTest::newRow("null") << "null" << 5 << 5;
        QTest::newRow("absent, applying a limit") << "" << 0 << 0;
        QTest::newRow("array") << "[3]" << 5 << 5;
        QTest::newRow("object") << "{}" << 5 << 5;
        // Converting a double this large to int is undefined in C++, so the limit has to apply
        // before the cast.
        QTest::newRow("huge float") << "1e300" << 5 << 100;
    }
    void history_count()
    {
        QFETCH(QString, stored);
        QFETCH(int, fallback);
        QFETCH(int, expected);
        // A default Json is null, so an absent value takes the same path as a stored null and
        // yields the fallback.
        const Json value = stored.isEmpty() ? Json() : Json::parse(stored.toStdString());
        QCOMPARE(history::sanitize_count(value, fallback), expected);
    }

    void history_list_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<MessageList>("expected");
        const ChatMessage u{"user", "A"}, a{"assistant", "B"};
        QTest::newRow("system role dropped")
            << R"([{"role":"system","content":"S"},{"role":"user","content":"A"},{"role":"assistant","content":"B"}])"
            << MessageList{u, a};
        // Three messages cannot form pairs, so the oldest is dropped and the list then starts with
        // an assistant message.
        QTest::newRow("odd count loses its oldest")
            << R"([{"role":"user","content":"A"},{"role":"assistant","content":"B"},{"role":"user","content":"C"}])"
            << MessageList{a, {"user", "C"}};
        // A message without content is kept with empty text rather than dropped, which keeps the
        // pair whole.
        QTest::newRow("number content as digits, missing content empty")
            << R"([{"role":"user","content":42},{"role":"assistant"}])"
            << MessageList{{"user", "42"}, {"assistant", ""}};
        // Role names are matched exactly: "User" with a capital is dropped, and so are a missing
        // role and a role given as an array. Only the last two of the seven entries survive.
        QTest::newRow("wrong shapes dropped")
            << R"([1,"x",{"role":"User","content":"A"},{"content":"A"},{"role":["user"]},{"role":"user","content":"A"},{"role":"assistant","content":"B"}])"
            << MessageList{u, a};
        // A lone message object is not taken as a list of one.
        QTest::newRow("not an array") << R"({"role":"user"})" << MessageList{};
        QTest::newRow("order of roles not checked")
            << R"([{"role":"assistant","content":"B"},{"role":"assistant","content":"B"}])" << MessageList{a, a};
    }
    void history_list()
    {
        QFETCH(QString, stored);
        QFETCH(MessageList, expected);
        QCOMPARE(history::sanitize_list(Json::parse(stored.toStdString())), expected);
    }

    void history_limit()
    {
        // The limit counts pairs, not messages. Four pairs cut to 3 keep six messages, q2 to a4,
        // so the oldest pair goes.
        QCOMPARE(history::enforce_limit(pairs(4), 3), pairs(3, 2));
        QCOMPARE(history::enforce_limit(pairs(2), 3), pairs(2));
        QVERIFY(history::enforce_limit(pairs(2), 0).isEmpty());
        // A negative limit acts like 0 and empties the list.
        QVERIFY(history::enforce_limit(pairs(2), -4).isEmpty());
        MessageList odd = pairs(2);
        odd.prepend(ChatMessage{"system", "S"});
        odd.append(ChatMessage{"user", "dangling"});
        // The list is S, q1, a1, q2, a2, dangling. Without the system message five remain, an odd
        // count, so q1 goes as the oldest. The four left are far below the limit of five pairs.
        QCOMPARE(history::enforce_limit(odd, 5), (MessageList{{"assistant", "a1"}, {"user", "q2"}, {"assistant", "a2"},
                                                            {"user", "dangling"}}));
    }

    // The exact bytes of history.json: member order, two-space indent, non-ASCII as it is.
    void history_file_form()
    {
        TestEnv t;
        const QString path = t.path("history.json");
        // gemini is named first here, yet the file must start with lmstudio: the written order
        // does not follow this list. The quotes and the line feed in the answer check the
        // escaping.
        AiHistory h{{"gemini", {{"user", "こんにちは"}, {"assistant", "\"ok\"\n"}}}, {"lmstudio", {}}};
        QString error;
        QVERIFY(history::write_file(path, h, &error));
        QCOMPARE(QString::fromUtf8(t.read_file("history.json")),
                 QStringLiteral("{\n  \"lmstudio\": [],\n  \"gemini\": [\n    {\n      \"role\": \"user\",\n"
                                "      \"content\": \"こんにちは\"\n    },\n    {\n      \"role\": \"assistant\",\n"
                                "      \"content\": \"\\\"ok\\\"\\n\"\n    }\n  ]\n}"));
        // Reading the file back must give the same history, so writing and reading have to change
        // together.
        QCOMPARE(history::read_file(path).history, h);
    }

    void history_file_damage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("reports_error");
        QTest::newRow("not JSON") << QByteArray("{\"lmstudio\": [") << true;
        // This is valid JSON of the wrong shape, so no error is reported, but the file must still
        // be set aside when replaced.
        QTest::newRow("top-level array") << QByteArray("[{\"role\":\"user\",\"content\":\"A\"}]") << false;
        // The lone byte 0xFF is never valid in UTF-8, so this row fails as text, whatever the JSON
        // around it looks like.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"lmstudio\": \"\xff\"}") << true;
    }
    // A damaged file reads as two empty lists and is kept aside, dated, when it is replaced.
    void history_file_damage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, reports_error);
        TestEnv t;
        const QString path = t.write_file("history.json", bytes);
        const history::FileRead read = history::read_file(path);
        QCOMPARE(!read.error.isEmpty(), reports_error);
        QCOMPARE(read.history, (AiHistory{{"lmstudio", {}}, {"gemini", {}}}));
        QString error;
        QVERIFY(history::write_file(path, read.history, &error));
        const QStringList aside = QDir(t.path(".")).entryList({"history.json.damaged-*"});
        // Exactly one file set aside, holding the old bytes unchanged, shows that replacing the
        // damaged history did not lose it.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(t.read_file(aside.first()), bytes);
        QCOMPARE(t.read_file("history.json"), QByteArray("{\n  \"lmstudio\": [],\n  \"gemini\": []\n}"));
    }

    // One rule for the menus and the translation entries.
    void readiness_table_data()
    {
        QTest::addColumn<readiness::LmStudioState>("lm");
        QTest::addColumn<readiness::GeminiState>("gemini");
        QTest::addColumn<bool>("lm_ready");
        QTest::addColumn<bool>("gemini_ready");
        QTest::addColumn<QString>("translation");  // provider, or empty when disabled

        // Both states start with every condition met, so a row that spoils one field shows that
        // this field alone is enough to block the provider.
        const readiness::LmStudioState lm_ok{true, true, "http://127.0.0.1:1234/v1", true, 2, true};
        const readiness::GeminiState g_ok{true, true, "key", "gemini-1.5-flash", true};
        const readiness::LmStudioState lm_off{};
        const readiness::GeminiState g_off{};
        // Each lambda changes a copy of the ready state, so rows cannot affect one another.
        auto lm = [&](auto change) { auto s = lm_ok; change(s); return s; };
        auto g = [&](auto change) { auto s = g_ok; change(s); return s; };

        // When both can translate, the local server is chosen.
        QTest::newRow("both ready: local first") << lm_ok << g_ok << true << true << "lmstudio";
        QTest::newRow("both off") << lm_off << g_off << false << false << "";
        // The choice falls through to Gemini only because the local side is not ready; being
        // switched on is not enough.
        QTest::newRow("local not verified, gemini ready")
            << lm([](auto &s) { s.connection_verified = false; }) << g_ok << false << true << "gemini";
        QTest::newRow("local offers no model")
            << lm([](auto &s) { s.model_count = 0; }) << g_off << false << false << "";
        QTest::newRow("local without client")
            << lm([](auto &s) { s.client_available = false; }) << g_off << false << false << "";
        QTest::newRow("local with empty address")
            << lm([](auto &s) { s.base_url.clear(); }) << g_off << false << false << "";
        QTest::newRow("local switched off") << lm([](auto &s) { s.enabled = false; }) << g_off << false << false << "";
        // A key or model of spaces and tabs counts as empty, so blanks typed into the settings do
        // not make Gemini ready.
        QTest::newRow("gemini key of blanks") << lm_off << g([](auto &s) { s.api_key = "  "; }) << false << false << "";
        QTest::newRow("gemini model of blanks") << lm_off << g([](auto &s) { s.model = " \t"; }) << false << false << "";
        QTest::newRow("gemini not verified")
            << lm_off << g([](auto &s) { s.connection_verified = false; }) << false << false << "";
        QTest::newRow("gemini without client")
            << lm_off << g([](auto &s) { s.client_available = false; }) << false << false << "";
    }
    void readiness_table()
    {
        QFETCH(readiness::LmStudioState, lm);
        QFETCH(readiness::GeminiState, gemini);
        QFETCH(bool, lm_ready);
        QFETCH(bool, gemini_ready);
        QFETCH(QString, translation);
        QCOMPARE(readiness::lm_studio_ready(lm), lm_ready);
        QCOMPARE(readiness::gemini_ready(gemini), gemini_ready);
        // translation_enabled and translation_provider must agree: enabled exactly when a provider
        // is named. Otherwise an entry could be offered with nothing behind it.
        QCOMPARE(readiness::translation_enabled(lm, gemini), !translation.isEmpty());
        QCOMPARE(readiness::translation_provider(lm, gemini).value_or(QString()), translation);
        // A provider switched on keeps its menu and settings usable while it is not ready, so the
        // user can mend its settings; switched off, it offers nothing.
        QCOMPARE(readiness::lm_studio_menu(lm), (readiness::MenuState{lm.enabled, lm.enabled, lm_ready}));
        // The first two members follow the switch and the third follows readiness. A provider that
        // is on but not verified therefore gives true, true, false.
        QCOMPARE(readiness::gemini_menu(gemini), (readiness::MenuState{gemini.enabled, gemini.enabled, gemini_ready}));
    }

    void chat_reply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("answer") << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":"答え"}}]})")
                                << "答え" << "";
        QTest::newRow("first choice wins")
            << QByteArray(R"({"choices":[{"message":{"content":"1"}},{"message":{"content":"2"}}]})") << "1" << "";
        // Parts are joined with nothing between them, and a part without a type still counts: "a"
        // and "b" give "ab".
        QTest::newRow("content as parts")
            << QByteArray(R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"text":"b"}]}}]})")
            << "ab" << "";
        // A null content is a valid reply with empty text and no error, unlike a reply without
        // choices.
        QTest::newRow("null content is an empty answer")
            << QByteArray(R"({"choices":[{"message":{"content":null,"tool_calls":[]}}]})") << "" << "";
        QTest::newRow("no choices") << QByteArray(R"({"id":"x"})") << "" << "The server's reply holds no choices";
        // A missing list and an empty one give the same error, so the user reads one message for
        // both.
        QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})") << "" << "The server's reply holds no choices";
        // A proxy or a busy server may answer with an HTML page, which must end in an error text
        // and not in an exception.
        QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << "" << "The server's reply is not JSON";
    }
    void chat_reply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, content);
        QFETCH(QString, error);
        const auto reply = chat_completions::parse_reply(body);
        QCOMPARE(reply.content, content);
        QCOMPARE(reply.error, error);
    }

    void request_body_is_exact()
    {
        // The comparison is byte for byte: no spaces, members in this order, Japanese text
        // unescaped, and 0.7 written in its short form.
        const QByteArray body = chat_completions::request_body(
            "m", {{"user", "q"}, {"assistant", "a"}, {"user", "日本"}}, 0.7);
        QCOMPARE(body, QByteArray(R"({"model":"m","messages":[{"role":"user","content":"q"},)"
                                  R"({"role":"assistant","content":"a"},{"role":"user","content":"日本"}],)"
                                  R"("temperature":0.7})"));
    }

    void fallback_models_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("data") << QByteArray(R"({"data":[{"id":"a"},{"id":"b"}]})") << QStringList{"a", "b"};
        // A server may send the list without a data wrapper. Entries with no id or an empty one
        // are left out, so of four entries "a" and "c" remain.
        QTest::newRow("bare array") << QByteArray(R"([{"id":"a"},{"name":"x"},{"id":""},{"id":"c"}])")
                                    << QStringList{"a", "c"};
        // A null id and a bare number in the list are both skipped without disturbing "b".
        QTest::newRow("data with missing ids") << QByteArray(R"({"data":[{"id":null},{"id":"b"},7]})")
                                               << QStringList{"b"};
        // Only a data member or a top-level array is read; a list under another name gives
        // nothing.
        QTest::newRow("object without data") << QByteArray(R"({"models":[{"id":"a"}]})") << QStringList{};
        QTest::newRow("not JSON") << QByteArray("nope") << QStringList{};
    }
    void fallback_models()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        QCOMPARE(chat_completions::parse_fallback_models(body), ids);
    }

    // The one reader of the probe and the menu: a nameless entry is skipped, never the whole list.
    void model_list_skips_nameless_entries_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("data") << QByteArray(R"({"object":"list","data":[{"id":"x"},{"id":"y"}]})") << true
                              << QStringList{"x", "y"};
        // Of six entries four have no usable id: one lacks it, one is empty, one is null, and one
        // is not an object. The call still succeeds with "a" and "b".
        QTest::newRow("nameless entries inside data")
            << QByteArray(R"({"data":[{"id":"a"},{"object":"model"},{"id":""},{"id":null},7,{"id":"b"}]})") << true
            << QStringList{"a", "b"};
        QTest::newRow("bare array") << QByteArray(R"([{"id":"x"},{"name":"y"},{"id":"z"}])") << true
                                    << QStringList{"x", "z"};
        QTest::newRow("only nameless entries") << QByteArray(R"({"data":[{"name":"x"}]})") << true << QStringList{};
        // A null or absent data means a server with no models, which is a success with an empty
        // list. The two rows at the end, a data of another type and a body that is not JSON, are
        // failures.
        QTest::newRow("data null: no model loaded") << QByteArray(R"({"object":"list","data":null})") << true
                                                    << QStringList{};
        QTest::newRow("no data at all") << QByteArray(R"({"object":"list"})") << true << QStringList{};
        QTest::newRow("data not a list") << QByteArray(R"({"data":"x"})") << false << QStringList{};
        QTest::newRow("not JSON") << QByteArray("<html>") << false << QStringList{};
    }
    void model_list_skips_nameless_entries()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QStringList, ids);
        const ChatCompletionsClient::Models models = chat_completions::parse_models(body);
        QCOMPARE(models.ok(), ok);
        QCOMPARE(models.ids, ids);
        // A failed list always carries reply_unreadable, and a list that is merely empty carries
        // no cause.
        QCOMPARE(models.cause, ok ? Cause::none : Cause::reply_unreadable);
    }

    // Every row of the message table names the cause and then the next step, and nothing is left
    // unfilled once the context is given.
    void message_table_rows_are_complete()
    {
        // Both contexts fill in a model and a time limit, so a placeholder still open in the
        // result comes from the table and not from missing input. Gemini gets no server address.
        const ai_messages::Context lm{Provider::lm_studio, "127.0.0.1:1234", "m", 600s};
        const ai_messages::Context gemini{Provider::gemini, {}, "gemini-x", 300s};
        // Without a lower bound, an emptied table would pass the loop below without checking a
        // single row.
        QVERIFY(ai_messages::table().size() >= 30);
        for (const ai_messages::Entry &row : ai_messages::table()) {
            // Two full stops mean at least two sentences, one for the cause and one for what to do
            // next.
            QVERIFY2(row.text.count(QStringLiteral("。")) >= 2, qPrintable(row.text));
            QVERIFY2(row.text.endsWith(QStringLiteral("。")), qPrintable(row.text));
            const ai_messages::Context &context = row.provider == Provider::gemini ? gemini : lm;
            const ai_messages::Message m = ai_messages::describe(row.cause, context, "detail");
            // A percent sign in the result means a placeholder was left open. For the same reason
            // a message cannot contain a literal percent sign.
            QVERIFY2(!m.text.contains(QLatin1Char('%')), qPrintable(m.text));
            QCOMPARE(m.full(), m.text + "\ndetail");
            // A row meant for one provider must name it. The causes listed here are exempt, so a
            // new row that does not name its provider has to join them.
            if (row.provider != Provider::any)
                QVERIFY2(row.text.contains(row.provider == Provider::gemini ? "Gemini" : "LM Studio")
                             || row.cause == Cause::key_refused || row.cause == Cause::key_missing
                             || row.cause == Cause::prompt_blocked || row.cause == Cause::setup_invalid
                             || row.cause == Cause::model_not_served,
                         qPrintable(row.text));
        }
        // Every cause reads as something for either provider, never as an empty text.
        for (int c = int(Cause::unreachable); c <= int(Cause::answer_empty); ++c) {
            // The loop walks the enum by number from unreachable to answer_empty, so the causes
            // must stay without gaps, and a new one must lie between these two to be covered.
            QVERIFY(!ai_messages::describe(Cause(c), lm).text.isEmpty());
            QVERIFY(!ai_messages::describe(Cause(c), gemini).text.isEmpty());
        }
    }

    void message_texts_data()
    {
        QTest::addColumn<Cause>("cause");
        QTest::addColumn<bool>("gemini");
        QTest::addColumn<qint64>("timeout_ms");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("full");
        QTest::newRow("local server down")
            << Cause::unreachable << false << qint64(5000) << "Connection refused"
            << "LM Studio (127.0.0.1:1234) に接続できません。サーバーが起動しているか、設定のURLを確認してください。\n"
               "Connection refused";
        // Without a detail the text ends at its last sentence, with no line break after it.
        QTest::newRow("refused Gemini key")
            << Cause::key_refused << true << qint64(10000) << QString()
            << "APIキーが無効です。Gemini設定でキーを確認してください。";
        // The time limit is given in milliseconds and shown in whole seconds: 300000 reads as 300.
        QTest::newRow("no answer in 300 s")
            << Cause::timed_out << true << qint64(300000) << "timed out after 300 s"
            << "Geminiから応答がありません（300秒）。しばらく待ってから、もう一度送ってください。\ntimed out after 300 s";
        // Whole-second division of 300 ms would give 0, and a message about waiting 0 seconds
        // makes no sense, so at least 1 is shown.
        QTest::newRow("local time-out under a second reads as one second")
            << Cause::timed_out << false << qint64(300) << "timed out after 300 ms"
            << "LM Studio (127.0.0.1:1234) から応答がありません（1秒）。サーバーの状態を確かめてから、もう一度送ってください。\n"
               "timed out after 300 ms";
        // The detail is put on a line of its own and left in English, exactly as it was passed in.
        QTest::newRow("local https sent on to http")
            << Cause::insecure_redirect << false << qint64(0)
            << "insecure redirect refused: the server redirected from https to http://127.0.0.2:80"
            << "安全でないリダイレクトを拒否しました。LM Studio (127.0.0.1:1234) が https の要求を暗号化されていない http "
               "のアドレスへ転送しようとしました。設定のURLを確認してください。\n"
               "insecure redirect refused: the server redirected from https to http://127.0.0.2:80";
        QTest::newRow("Gemini's certificate not trusted")
            << Cause::certificate_untrusted << true << qint64(0)
            << "the server's certificate is not trusted: The certificate is self-signed, and untrusted"
            << "Gemini APIのサーバー証明書は信頼できません。安全に接続できないため、送信を止めました。"
               "ネットワーク（プロキシやセキュリティソフト）の設定と、パソコンの日付を確認してください。\n"
               "the server's certificate is not trusted: The certificate is self-signed, and untrusted";
        QTest::newRow("cut at the length limit")
            << Cause::answer_cut_length << true << qint64(0) << "finishReason: MAX_TOKENS"
            << "回答が長さの上限で打ち切られました。質問を短くするか、続きを求めてもう一度送ってください。\n"
               "finishReason: MAX_TOKENS";
    }
    void message_texts()
    {
        QFETCH(Cause, cause);
        QFETCH(bool, gemini);
        QFETCH(qint64, timeout_ms);
        QFETCH(QString, detail);
        QFETCH(QString, full);
        const ai_messages::Context context{gemini ? Provider::gemini : Provider::lm_studio,
                                           ai_messages::server_of("http://127.0.0.1:1234/v1"), "m",
                                           std::chrono::milliseconds(timeout_ms)};
        QCOMPARE(ai_messages::describe(cause, context, detail).full(), full);
    }

    void failure_causes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<Cause>("cause");
        // Status 0 stands for no HTTP answer at all. With no flag set it reads as unreachable; a
        // flag makes the cause more precise.
        QTest::newRow("no answer") << 0 << QByteArray() << "" << Cause::unreachable;
        QTest::newRow("time-out") << 0 << QByteArray() << "timed_out" << Cause::timed_out;
        // The flag outweighs the status: a 200 whose body was too large is not a success.
        QTest::newRow("too large") << 200 << QByteArray() << "too_large" << Cause::reply_too_large;
        QTest::newRow("401") << 401 << QByteArray() << "" << Cause::key_refused;
        QTest::newRow("403") << 403 << QByteArray() << "" << Cause::key_refused;
        // Gemini answers a wrong key with 400 instead of 401, so the body has to be read too. The
        // next row shows that a 400 without that reason is a refused request.
        QTest::newRow("Gemini's refused key is a 400")
            << 400 << QByteArray(R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.",)"
                                 R"("status":"INVALID_ARGUMENT","details":[{"reason":"API_KEY_INVALID"}]}})")
            << "" << Cause::key_refused;
        QTest::newRow("other 400") << 400 << QByteArray(R"({"error":{"message":"context too long"}})") << ""
                                   << Cause::request_refused;
        QTest::newRow("404") << 404 << QByteArray() << "" << Cause::model_not_served;
        QTest::newRow("429") << 429 << QByteArray() << "" << Cause::quota;
        QTest::newRow("503") << 503 << QByteArray() << "" << Cause::server_failed;
        // A success status with an error set means the answer came but could not be used, so the
        // cause is the reply and not the server.
        QTest::newRow("2xx that could not be read") << 200 << QByteArray("x") << "" << Cause::reply_unreadable;
        QTest::newRow("https sent on to http") << 307 << QByteArray() << "insecure_redirect" << Cause::insecure_redirect;
        // Both redirect rows set the same redirect_refused flag. They differ in the status and in
        // the refusal text built from the two addresses.
        QTest::newRow("sent on to another host") << 302 << QByteArray() << "redirect" << Cause::redirect_refused;
        QTest::newRow("untrusted certificate") << 0 << QByteArray() << "certificate" << Cause::certificate_untrusted;
    }
    void failure_causes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, flag);
        QFETCH(Cause, cause);
        http::Result result;
        result.status = status;
        result.body = body;
        result.error = QStringLiteral("failed");
        // The flag column names one field of the result to set, so each row raises at most one
        // special condition.
        result.timed_out = flag == QLatin1String("timed_out");
        result.too_large = flag == QLatin1String("too_large");
        result.certificate_untrusted = flag == QLatin1String("certificate");
        // "redirect" is part of "insecure_redirect", so this covers both rows. The exact
        // comparison below then chooses between another https host and the same host over http.
        if (flag.contains(QLatin1String("redirect"))) {
            result.redirect_refused = true;
            result.error = http::redirect_refusal(
                QUrl("https://api.example/v1"),
                QUrl(flag == QLatin1String("redirect") ? "https://elsewhere.example/v1" : "http://api.example/v1"));
        }
        QCOMPARE(ai_messages::cause_of(result), cause);
    }

    void answer_endings_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("has_text");
        QTest::addColumn<Cause>("cause");
        // The two kinds of server spell a normal end differently, STOP and stop, and both must
        // give no cause.
        QTest::newRow("STOP with text") << "STOP" << true << Cause::none;
        QTest::newRow("stop (chat) with text") << "stop" << true << Cause::none;
        // A missing reason is no fault as long as text arrived.
        QTest::newRow("not said, with text") << "" << true << Cause::none;
        QTest::newRow("STOP without text") << "STOP" << false << Cause::answer_empty;
        // The partial text does not hide the cut: the user still has to learn that the answer is
        // incomplete.
        QTest::newRow("MAX_TOKENS with partial text") << "MAX_TOKENS" << true << Cause::answer_cut_length;
        QTest::newRow("length (chat)") << "length" << false << Cause::answer_cut_length;
        QTest::newRow("SAFETY") << "SAFETY" << false << Cause::answer_blocked_safety;
        // A filter that steps in midway still counts as a block, even though some text had already
        // come.
        QTest::newRow("content_filter (chat)") << "content_filter" << true << Cause::answer_blocked_safety;
        QTest::newRow("RECITATION") << "RECITATION" << false << Cause::answer_recitation;
        QTest::newRow("OTHER") << "OTHER" << true << Cause::answer_stopped;
    }
    void answer_endings()
    {
        QFETCH(QString, reason);
        QFETCH(bool, has_text);
        QFETCH(Cause, cause);
        QCOMPARE(ai_messages::cause_of_finish(reason, has_text), cause);
    }

    // A retired model gives way to a known general model the listing offers, else to the first
    // generating one in the listing's order; a served model stays.
    void replacement_for_a_retired_model_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("listing");  // name[:methods]; "-" methods: none reported
        QTest::addColumn<QString>("replacement");
        // The order matters here: 2.0-flash is listed before 2.5-flash, so the first row can tell
        // whether the listing or the preferred list decides.
        const QStringList preferred_listed{"models/gemini-9-preview:generateContent", "models/embed:embedContent",
                                           "models/gemini-2.0-flash:generateContent,countTokens",
                                           "models/gemini-2.5-flash:generateContent"};
        // The preferred list starts with 2.5-flash, which wins over 2.0-flash although the listing
        // names it later. The result comes without the models/ prefix.
        QTest::newRow("retired: the first preferred one listed") << "gemini-1.5-flash" << preferred_listed
                                                                 << "gemini-2.5-flash";
        // An empty replacement means that the stored model is kept.
        QTest::newRow("served: kept") << "gemini-2.0-flash" << preferred_listed << "";
        QTest::newRow("served, written with models/") << "models/gemini-2.0-flash" << preferred_listed << "";
        // The first entry only embeds, so it is passed over. The second reports no methods at all
        // and is taken as able to generate, which makes it win over the third.
        QTest::newRow("none preferred: the first generating in order")
            << "gemini-1.5-pro" << QStringList{"models/embed:embedContent", "models/new-b:-", "models/new-a:generateContent"}
            << "new-b";
        QTest::newRow("nothing generates") << "gemini-1.5-pro" << QStringList{"models/embed:embedContent"} << "";
    }
    void replacement_for_a_retired_model()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, listing);
        QFETCH(QString, replacement);
        QList<GeminiClient::ModelInfo> models;
        for (const QString &entry : listing) {
            GeminiClient::ModelInfo info{entry.section(':', 0, 0), std::nullopt};
            // Everything after the first colon is the method list, so generateContent,countTokens
            // becomes two methods. For "-" the optional stays empty, which is not the same as an
            // empty list.
            const QString methods = entry.section(':', 1);
            if (methods != QLatin1String("-"))
                info.supported_methods = methods.split(',');
            models.append(info);
        }
        // This order is the ranking; put 2.0-flash first and the first row would expect that
        // instead.
        const QStringList preferred{"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.0-flash"};
        QCOMPARE(gemini::replacement_model(stored, models, preferred), replacement);
    }

    void gemini_reply_text_and_ending()
    {
        // A cut answer delivers both its partial text and the reason, so the text can be shown
        // together with the warning.
        const Json cut = Json::parse(R"({"candidates":[{"content":{"parts":[{"text":"途中"}]},"finishReason":"MAX_TOKENS"}]})");
        QCOMPARE(GeminiProcessingThread::answer_text(cut), QStringLiteral("途中"));
        QCOMPARE(GeminiProcessingThread::finish_reason(cut), QStringLiteral("MAX_TOKENS"));
        const Json blocked = Json::parse(R"({"candidates":[{"finishReason":"SAFETY","safetyRatings":[]}]})");
        // A blocked candidate has no content member, and the text must come back empty instead of
        // raising an error.
        QCOMPARE(GeminiProcessingThread::answer_text(blocked), QString());
        QCOMPARE(GeminiProcessingThread::finish_reason(blocked), QStringLiteral("SAFETY"));
        // With no candidates there is no reason either, and cause_of_finish accepts that empty
        // text.
        QCOMPARE(GeminiProcessingThread::finish_reason(Json::parse(R"({"candidates":[]})")), QString());
    }

    void server_presets_follow_the_address_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("preset");
        QTest::newRow("LM Studio") << "http://127.0.0.1:1234/v1" << "LM Studio";
        QTest::newRow("the stored default, localhost") << "http://localhost:1234/v1/" << "LM Studio";
        QTest::newRow("Ollama") << "http://127.0.0.1:11434/v1" << "Ollama";
        QTest::newRow("llama.cpp") << "http://localhost:8080/v1" << "llama.cpp server";
        // The port alone tells the presets apart on the local machine, so an unknown port matches
        // none.
        QTest::newRow("other port") << "http://127.0.0.1:9999/v1" << "";
        QTest::newRow("other host") << "http://10.0.0.2:1234/v1" << "";
        // The path counts as well: the right host and port without /v1 are not a match.
        QTest::newRow("no path") << "http://127.0.0.1:1234" << "";
    }
    void server_presets_follow_the_address()
    {
        QFETCH(QString, address);
        QFETCH(QString, preset);
        const int index = server_presets::preset_of(address);
        // A negative index means no preset. It must be tested before the list is indexed, and it
        // maps to the empty name in the table.
        QCOMPARE(index >= 0 ? server_presets::all().at(index).name : QString(), preset);
    }

    void client_refuses_unusable_address_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::newRow("default") << "http://localhost:1234/v1" << true;
        QTest::newRow("https") << "https://models.example/v1/" << true;
        QTest::newRow("no scheme") << "localhost:1234/v1" << false;
        QTest::newRow("ftp") << "ftp://host/v1" << false;
        // The scheme is right but three slashes leave the host empty, so there is nothing to
        // connect to.
        QTest::newRow("no host") << "http:///v1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void client_refuses_unusable_address()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QString error;
        QCOMPARE(ChatCompletionsClient::create(url, "k", &error).has_value(), ok);
        // The error text is filled exactly when no client comes back, so a refusal always has an
        // explanation.
        QCOMPARE(error.isEmpty(), ok);
    }

    void gemini_prompt_composition()
    {
        // Without history the prompt goes out bare; the speaker labels appear only when there are
        // earlier turns to tell apart.
        QCOMPARE(GeminiProcessingThread::compose_prompt("C", {}), QStringLiteral("C"));
        // The system message "X" is left out, and the new question comes last under the user's
        // label, with an empty line between turns.
        QCOMPARE(GeminiProcessingThread::compose_prompt("C", {{"user", "A"}, {"assistant", "B"}, {"system", "X"}}),
                 QStringLiteral("ユーザー: A\n\nアシスタント: B\n\nユーザー: C"));
    }

    void gemini_answer_extraction_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("one candidate, parts joined")
            << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}}]})") << "ab";
        // Parts of one candidate are joined directly, but candidates are separated by a line
        // break.
        QTest::newRow("two candidates joined by a line break")
            << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"one"}]}},{"content":{"parts":[{"text":"two"}]}}]})")
            << "one\ntwo";
        // Candidates without text add no empty lines: of the three only the last contributes, and
        // its empty part leaves no trace.
        QTest::newRow("skips missing content and empty parts")
            << QByteArray(R"({"candidates":[{"finishReason":"SAFETY"},{"content":{}},{"content":{"parts":[{"text":""},{"text":"x"}]}}]})")
            << "x";
        // With no candidates the reply itself is returned as compact JSON, so the user sees the
        // block reason instead of nothing. answer_text differs here and gives empty text for a
        // blocked candidate.
        QTest::newRow("nothing to read: the reply itself")
            << QByteArray(R"({"promptFeedback":{"blockReason":"SAFETY"}})")
            << R"({"promptFeedback":{"blockReason":"SAFETY"}})";
    }
    void gemini_answer_extraction()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        ConsoleCapture console;
        QCOMPARE(GeminiProcessingThread::_extract_response_text(Json::parse(reply.toStdString())), text);
    }

    void clock_text()
    {
        QCOMPARE(elapsed_clock_text(0), QStringLiteral("経過時間: 00:00"));
        QCOMPARE(elapsed_clock_text(59), QStringLiteral("経過時間: 00:59"));
        QCOMPARE(elapsed_clock_text(61), QStringLiteral("経過時間: 01:01"));
        // Minutes are not turned into hours: 6000 seconds are 100 minutes, so the field grows to
        // three digits.
        QCOMPARE(elapsed_clock_text(6000), QStringLiteral("経過時間: 100:00"));
    }

    void stopped_output_keeps_what_came()
    {
        // With no output the marker stands alone; the empty line before it appears only when there
        // is text to separate it from.
        QCOMPARE(stopped_output_text(QString()), QStringLiteral("（中断されました）"));
        QCOMPARE(stopped_output_text(QStringLiteral("途中まで")), QStringLiteral("途中まで\n\n（中断されました）"));
    }

    void reasoning_is_cut_from_a_translation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("plain") << "りんご" << "りんご";
        // Removing the block would leave two line breaks in front of the answer, so the result is
        // trimmed as well.
        QTest::newRow("block first") << "<think>\nThe user wants apple.\n</think>\n\nりんご" << "りんご";
        QTest::newRow("upper-case tags") << "<THINK>hm</THINK>りんご" << "りんご";
        QTest::newRow("two blocks") << "<think>a</think>りん<think>b</think>ご" << "りんご";
        // Some models send only the closing tag. Everything up to it is reasoning and goes, even
        // though no opening tag marks the start.
        QTest::newRow("closing tag only") << "reasoning without its opening\n</think>\nりんご" << "りんご";
        // An opening tag without its end removes the rest of the text, so half-finished reasoning
        // never lands in the document.
        QTest::newRow("never closed") << "りんご<think>still thinking" << "りんご";
        // Here nothing is left, and the caller must be ready for an empty translation.
        QTest::newRow("only reasoning") << "<think>no answer came" << "";
        QTest::newRow("empty block") << "<think></think>りんご" << "りんご";
        // The tag must match in full: <thinking> only begins like it and is ordinary text.
        QTest::newRow("tag-like text kept") << "a <thinking> b" << "a <thinking> b";
        QTest::newRow("line breaks inside the answer kept") << "<think>x</think>Hello\nWorld" << "Hello\nWorld";
    }
    void reasoning_is_cut_from_a_translation()
    {
        QFETCH(QString, answer);
        QFETCH(QString, inserted);
        QCOMPARE(translation::without_reasoning(answer), inserted);
    }

    void translation_status_text()
    {
        // The count starts at 0, so the status line already shows the Esc hint before the first
        // second has passed.
        QCOMPARE(translation::waiting_status_text(0), QStringLiteral("翻訳中… 0秒 (Escで中止)"));
        QCOMPARE(translation::waiting_status_text(17), QStringLiteral("翻訳中… 17秒 (Escで中止)"));
    }

    // The menu gives the first models an entry each; a chosen model further down is added last.
    void model_menu_plan_data()
    {
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("more");
        const QStringList five = {"a", "b", "c", "d", "e"};
        QTest::newRow("short list, all shown") << QStringList{"a", "b"} << "b" << 3 << QStringList{"a", "b"} << false;
        // Three models with a limit of 3 all fit, so more is false; it turns true only when the
        // list is longer than the limit.
        QTest::newRow("exactly the limit") << QStringList{"a", "b", "c"} << "a" << 3 << QStringList{"a", "b", "c"} << false;
        QTest::newRow("longer, chosen among the first") << five << "b" << 3 << QStringList{"a", "b", "c"} << true;
        // The chosen "e" is added as a fourth entry beyond the limit of 3, so the current choice
        // stays visible. more stays true because "d" is still hidden.
        QTest::newRow("longer, chosen further down") << five << "e" << 3 << QStringList{"a", "b", "c", "e"} << true;
        // A chosen model the server no longer lists is not added, so the menu offers only what the
        // list holds.
        QTest::newRow("chosen not listed") << five << "zz" << 3 << QStringList{"a", "b", "c"} << true;
        QTest::newRow("nothing chosen") << five << "" << 2 << QStringList{"a", "b"} << true;
        QTest::newRow("empty list") << QStringList{} << "a" << 3 << QStringList{} << false;
    }
    void model_menu_plan()
    {
        QFETCH(QStringList, models);
        QFETCH(QString, selected);
        QFETCH(int, limit);
        QFETCH(QStringList, entries);
        QFETCH(bool, more);
        const model_menu::Plan plan = model_menu::plan(models, selected, limit);
        QCOMPARE(plan.entries, entries);
        QCOMPARE(plan.more, more);
    }

    void model_menu_matching_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("found");
        // A limit of -1 means no limit, and a filter of blanks holds no words, so all four names
        // pass in their original order.
        QTest::newRow("blank filter keeps the order") << "  " << -1
                                                      << QStringList{"Qwen2-7B", "llama-3-8b", "qwen2.5-coder", "phi-3"};
        QTest::newRow("case-insensitive") << "QWEN" << -1 << QStringList{"Qwen2-7B", "qwen2.5-coder"};
        // The words may stand anywhere in the name: "qwen coder" finds qwen2.5-coder, but Qwen2-7B
        // lacks the second word.
        QTest::newRow("every word must match") << "qwen coder" << -1 << QStringList{"qwen2.5-coder"};
        // The empty filter matches all four names, and the limit then keeps the first two.
        QTest::newRow("limit keeps the first") << "" << 2 << QStringList{"Qwen2-7B", "llama-3-8b"};
        QTest::newRow("no match") << "mistral" << -1 << QStringList{};
    }
    void model_menu_matching()
    {
        QFETCH(QString, filter);
        QFETCH(int, limit);
        QFETCH(QStringList, found);
        QCOMPARE(model_menu::matching({"Qwen2-7B", "llama-3-8b", "qwen2.5-coder", "phi-3"}, filter, limit), found);
    }

    // A low guess: CJK characters at a third of a token, everything else at a quarter, each part
    // rounded up; a character outside the basic plane counts once.
    void token_estimate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("tokens");
        QTest::newRow("empty") << "" << qint64(0);
        // A quarter of a token is rounded up, so a text that is not empty never counts as 0.
        QTest::newRow("one letter") << "a" << qint64(1);
        QTest::newRow("English, chars / 4") << QString(4000, QLatin1Char('x')) << qint64(1000);
        QTest::newRow("Japanese, chars / 3") << QString(3000, QChar(0x6587)) << qint64(1000);
        // Eight kana and one full stop make 9 characters, and 9 / 3 = 3.
        QTest::newRow("kana and full-width punctuation count as CJK") << QStringLiteral("ひらがなカタカナ。") << qint64(3);
        // Three ideographs give 1. The blank and the four letters are 5 characters, and 5 / 4
        // rounds up to 2, for a total of 3.
        QTest::newRow("mixed: each part on its own") << QStringLiteral("日本語 text") << qint64(1 + 2);
        // Each of these characters takes two UTF-16 units. Counting units would give 6 / 3 = 2;
        // counting characters gives 3 / 3 = 1.
        QTest::newRow("supplementary ideographs, once each") << QString::fromUcs4(U"\U00020BB7\U00020BB7\U00020BB7")
                                                             << qint64(1);
    }
    void token_estimate()
    {
        QFETCH(QString, text);
        QFETCH(qint64, tokens);
        QCOMPARE(context_window::estimate_tokens(text), tokens);
    }

    void token_estimate_counts_the_history()
    {
        const MessageList history = {{"user", QString(400, QLatin1Char('q'))}, {"assistant", QString(300, QChar(0x8A9E))}};
        // The prompt gives 40 / 4 = 10, the question 400 / 4 = 100 and the Japanese answer 300 / 3
        // = 100. Roles add nothing to the sum.
        QCOMPARE(context_window::estimate_tokens(QString(40, QLatin1Char('p')), history), qint64(10 + 100 + 100));
    }

    // Where each kind of server says how long its context is, and what is not an answer.
    void context_length_replies_data()
    {
        using context_window::Source;
        QTest::addColumn<Source>("source");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("length");  // 0: the reply does not say
        // The wanted model is qwen/qwen3-8b, in second place. The entries around it have other
        // lengths, so taking the first or last one would show up.
        const QByteArray lm_list =
            R"({"object":"list","data":[{"id":"other","max_context_length":32768},)"
            R"({"id":"qwen/qwen3-8b","state":"loaded","max_context_length":32768,"loaded_context_length":4096},)"
            R"({"id":"phi-3","state":"not-loaded","max_context_length":131072}]})";
        // The model could hold 32768 tokens but was loaded with 4096, and the loaded length is the
        // one that limits a prompt.
        QTest::newRow("LM Studio, loaded length first") << Source::lm_studio << lm_list << qint64(4096);
        // A reply about a single model has no data list, so the object itself is read.
        QTest::newRow("LM Studio, one model's reply") << Source::lm_studio
                                                      << QByteArray(R"({"id":"qwen/qwen3-8b","max_context_length":8192})")
                                                      << qint64(8192);
        // Another model's length is not borrowed: an unknown length is better than a wrong one.
        QTest::newRow("LM Studio, model not listed")
            << Source::lm_studio << QByteArray(R"({"data":[{"id":"other","max_context_length":32768}]})") << qint64(0);
        // A length given as text is not converted; only a JSON number counts.
        QTest::newRow("LM Studio, length as text") << Source::lm_studio
                                                   << QByteArray(R"({"data":[{"id":"qwen/qwen3-8b","max_context_length":"4096"}]})")
                                                   << qint64(0);
        QTest::newRow("LM Studio, negative") << Source::lm_studio
                                             << QByteArray(R"({"data":[{"id":"qwen/qwen3-8b","max_context_length":-1}]})")
                                             << qint64(0);
        QTest::newRow("LM Studio, data not a list") << Source::lm_studio << QByteArray(R"({"data":{"id":"qwen/qwen3-8b"}})")
                                                    << qint64(0);
        QTest::newRow("llama.cpp") << Source::llama_cpp
                                   << QByteArray(R"({"default_generation_settings":{"n_ctx":8192,"model":"x"},"total_slots":1})")
                                   << qint64(8192);
        // The value is read only from default_generation_settings, so the same name at the top
        // level is ignored.
        QTest::newRow("llama.cpp, n_ctx at the top is not it")
            << Source::llama_cpp << QByteArray(R"({"n_ctx":8192})") << qint64(0);
        QTest::newRow("llama.cpp, zero") << Source::llama_cpp
                                         << QByteArray(R"({"default_generation_settings":{"n_ctx":0}})") << qint64(0);
        // The key carries the architecture as its prefix, here llama.context_length, so it cannot
        // be looked up under one fixed name. The neighbouring embedding_length must not be
        // mistaken for it.
        QTest::newRow("Ollama, architecture's length")
            << Source::ollama
            << QByteArray(R"({"parameters":"stop <|eot_id|>","model_info":{"general.architecture":"llama",)"
                          R"("llama.context_length":131072,"llama.embedding_length":4096}})")
            << qint64(131072);
        // num_ctx sits in a block of plain text with padding blanks and other lines around it. Its
        // 4096 wins over the 32768 the architecture allows.
        QTest::newRow("Ollama, num_ctx set for the model wins")
            << Source::ollama
            << QByteArray(R"({"parameters":"num_ctx                        4096\nstop x",)"
                          R"("model_info":{"qwen2.context_length":32768}})")
            << qint64(4096);
        QTest::newRow("Ollama, no model_info") << Source::ollama << QByteArray(R"({"license":"MIT"})") << qint64(0);
        QTest::newRow("not JSON") << Source::ollama << QByteArray("<html>404</html>") << qint64(0);
        QTest::newRow("empty body") << Source::llama_cpp << QByteArray() << qint64(0);
    }
    void context_length_replies()
    {
        QFETCH(context_window::Source, source);
        QFETCH(QByteArray, body);
        QFETCH(qint64, length);
        const std::optional<qint64> parsed = context_window::parse_context_length(source, body, "qwen/qwen3-8b");
        QCOMPARE(parsed.value_or(0), length);
    }

    void server_root_data()
    {
        QTest::addColumn<QString>("base_url");
        QTest::addColumn<QString>("root");
        QTest::newRow("LM Studio") << "http://127.0.0.1:1234/v1" << "http://127.0.0.1:1234";
        // Blanks around the address and the slash at the end go first; otherwise /v1 would not be
        // found at the end.
        QTest::newRow("trailing slash and blanks") << " http://127.0.0.1:11434/v1/ " << "http://127.0.0.1:11434";
        // Only the closing /v1 is removed. The /llm before it belongs to the gateway's path and
        // must stay.
        QTest::newRow("behind a path") << "https://gw.example/llm/v1" << "https://gw.example/llm";
        QTest::newRow("without /v1") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080";
    }
    void server_root()
    {
        QFETCH(QString, base_url);
        QFETCH(QString, root);
        QCOMPARE(context_window::server_root(base_url), root);
    }

    // Before: only the low estimate above the length counts. After: the server read as much as
    // fits, or far less than even the low estimate of a long prompt.
    void prompt_fit_and_cut_data()
    {
        QTest::addColumn<qint64>("estimate");
        QTest::addColumn<qint64>("prompt_tokens");
        QTest::addColumn<qint64>("context");  // 0: not reported
        QTest::addColumn<bool>("exceeds");
        QTest::addColumn<bool>("cut");
        // The server counted 1900 tokens against an estimate of 1500. That is normal for an
        // estimate that is low on purpose.
        QTest::newRow("fits, read in full") << qint64(1500) << qint64(1900) << qint64(4096) << false << false;
        // An estimate equal to the length still fits; only a larger one exceeds it.
        QTest::newRow("at the length is not over it") << qint64(4096) << qint64(4000) << qint64(4096) << false << false;
        // 6000 is over 4096, and the server read exactly 4096 tokens, so the prompt filled the
        // context and the rest was lost.
        QTest::newRow("over, and read up to the length") << qint64(6000) << qint64(4096) << qint64(4096) << true << true;
        // With no known length only the ratio can tell: 2048 of 6000 is about a third and counts
        // as cut, while 3100 in the next row is just over half and does not.
        QTest::newRow("unknown length, read far less") << qint64(6000) << qint64(2048) << qint64(0) << false << true;
        QTest::newRow("unknown length, read a bit less") << qint64(6000) << qint64(3100) << qint64(0) << false << false;
        // Only a tenth was read here, but the prompt is short, and for short prompts the estimate
        // is too rough to accuse the server.
        QTest::newRow("short prompt never called cut") << qint64(1000) << qint64(100) << qint64(0) << false << false;
        // A count of 0 means that the server did not report one, so nothing can be said about a
        // cut, even though the estimate is too high.
        QTest::newRow("no count from the server") << qint64(9000) << qint64(0) << qint64(4096) << true << false;
        // 20000 is well within the reported 131072, so no warning comes beforehand. Only the 2048
        // tokens actually read reveal that the server used a smaller window.
        QTest::newRow("architecture length, default window cut it")
            << qint64(20000) << qint64(2048) << qint64(131072) << false << true;
    }
    void prompt_fit_and_cut()
    {
        QFETCH(qint64, estimate);
        QFETCH(qint64, prompt_tokens);
        QFETCH(qint64, context);
        QFETCH(bool, exceeds);
        QFETCH(bool, cut);
        const std::optional<qint64> length = context > 0 ? std::optional<qint64>(context) : std::nullopt;
        // exceeds takes a plain number, so an unknown length is ruled out first and counts as not
        // exceeded.
        QCOMPARE(context > 0 && context_window::exceeds(estimate, context), exceeds);
        QCOMPARE(context_window::was_cut(estimate, prompt_tokens, length), cut);
    }

    void usage_prompt_tokens_are_read()
    {
        const auto with = chat_completions::parse_reply(
            R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":4096,"completion_tokens":9}})");
        QCOMPARE(with.prompt_tokens, std::optional<qint64>(4096));
        const auto garbage = chat_completions::parse_reply(R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":"x"}})");
        // A count that is not a number is treated as absent, so was_cut is not fed a made-up
        // value.
        QCOMPARE(garbage.prompt_tokens, std::nullopt);
        const auto without = chat_completions::parse_reply(R"({"choices":[{"message":{"content":"a"}}]})");
        QCOMPARE(without.prompt_tokens, std::nullopt);
    }
};

// The test class is declared in a .cpp file, so the code moc generates for it has to be included
// below the class; without it the program does not link.
QTEST_MAIN(TestAiLogic)
#include "tst_ai_logic.moc"
