#include "ai/ai_dialog.h"
#include "ai/chat_completions_client.h"
#include "ai/history.h"
#include "ai/readiness.h"
#include "ai/workers.h"
#include "support/test_env.h"

#include <QDir>
#include <QTest>

using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(MessageList)
Q_DECLARE_METATYPE(readiness::LmStudioState)
Q_DECLARE_METATYPE(readiness::GeminiState)

namespace {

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
        QTest::newRow("above range") << "250" << 5 << 100;
        QTest::newRow("below range") << "-3" << 5 << 0;
        QTest::newRow("fraction truncated") << "2.9" << 5 << 2;
        QTest::newRow("negative fraction toward zero") << "-0.5" << 5 << 0;
        QTest::newRow("text with number and blanks") << "\" 7 \"" << 5 << 7;
        QTest::newRow("text without number") << "\"seven\"" << 5 << 5;
        QTest::newRow("text with fraction") << "\"2.5\"" << 5 << 5;
        QTest::newRow("huge digits") << "\"99999999999999999999999\"" << 5 << 100;
        QTest::newRow("true") << "true" << 5 << 1;
        QTest::newRow("false") << "false" << 5 << 0;
        QTest::newRow("null") << "null" << 5 << 5;
        QTest::newRow("absent, applying a limit") << "" << 0 << 0;
        QTest::newRow("array") << "[3]" << 5 << 5;
        QTest::newRow("object") << "{}" << 5 << 5;
        QTest::newRow("huge float") << "1e300" << 5 << 100;
    }
    void history_count()
    {
        QFETCH(QString, stored);
        QFETCH(int, fallback);
        QFETCH(int, expected);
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
        QTest::newRow("odd count loses its oldest")
            << R"([{"role":"user","content":"A"},{"role":"assistant","content":"B"},{"role":"user","content":"C"}])"
            << MessageList{a, {"user", "C"}};
        QTest::newRow("number content as digits, missing content empty")
            << R"([{"role":"user","content":42},{"role":"assistant"}])"
            << MessageList{{"user", "42"}, {"assistant", ""}};
        QTest::newRow("wrong shapes dropped")
            << R"([1,"x",{"role":"User","content":"A"},{"content":"A"},{"role":["user"]},{"role":"user","content":"A"},{"role":"assistant","content":"B"}])"
            << MessageList{u, a};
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
        QCOMPARE(history::enforce_limit(pairs(4), 3), pairs(3, 2));
        QCOMPARE(history::enforce_limit(pairs(2), 3), pairs(2));
        QVERIFY(history::enforce_limit(pairs(2), 0).isEmpty());
        QVERIFY(history::enforce_limit(pairs(2), -4).isEmpty());
        MessageList odd = pairs(2);
        odd.prepend(ChatMessage{"system", "S"});
        odd.append(ChatMessage{"user", "dangling"});
        QCOMPARE(history::enforce_limit(odd, 5), (MessageList{{"assistant", "a1"}, {"user", "q2"}, {"assistant", "a2"},
                                                            {"user", "dangling"}}));
    }

    // The exact bytes of history.json: member order, two-space indent, non-ASCII as it is.
    void history_file_form()
    {
        TestEnv t;
        const QString path = t.path("history.json");
        AiHistory h{{"gemini", {{"user", "こんにちは"}, {"assistant", "\"ok\"\n"}}}, {"lmstudio", {}}};
        QString error;
        QVERIFY(history::write_file(path, h, &error));
        QCOMPARE(QString::fromUtf8(t.read_file("history.json")),
                 QStringLiteral("{\n  \"lmstudio\": [],\n  \"gemini\": [\n    {\n      \"role\": \"user\",\n"
                                "      \"content\": \"こんにちは\"\n    },\n    {\n      \"role\": \"assistant\",\n"
                                "      \"content\": \"\\\"ok\\\"\\n\"\n    }\n  ]\n}"));
        QCOMPARE(history::read_file(path).history, h);
    }

    void history_file_damage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("reports_error");
        QTest::newRow("not JSON") << QByteArray("{\"lmstudio\": [") << true;
        QTest::newRow("top-level array") << QByteArray("[{\"role\":\"user\",\"content\":\"A\"}]") << false;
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

        const readiness::LmStudioState lm_ok{true, true, "http://127.0.0.1:1234/v1", true, 2, true};
        const readiness::GeminiState g_ok{true, true, "key", "gemini-1.5-flash", true};
        const readiness::LmStudioState lm_off{};
        const readiness::GeminiState g_off{};
        auto lm = [&](auto change) { auto s = lm_ok; change(s); return s; };
        auto g = [&](auto change) { auto s = g_ok; change(s); return s; };

        QTest::newRow("both ready: local first") << lm_ok << g_ok << true << true << "lmstudio";
        QTest::newRow("both off") << lm_off << g_off << false << false << "";
        QTest::newRow("local not verified, gemini ready")
            << lm([](auto &s) { s.connection_verified = false; }) << g_ok << false << true << "gemini";
        QTest::newRow("local offers no model")
            << lm([](auto &s) { s.model_count = 0; }) << g_off << false << false << "";
        QTest::newRow("local without client")
            << lm([](auto &s) { s.client_available = false; }) << g_off << false << false << "";
        QTest::newRow("local with empty address")
            << lm([](auto &s) { s.base_url.clear(); }) << g_off << false << false << "";
        QTest::newRow("local switched off") << lm([](auto &s) { s.enabled = false; }) << g_off << false << false << "";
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
        QCOMPARE(readiness::translation_enabled(lm, gemini), !translation.isEmpty());
        QCOMPARE(readiness::translation_provider(lm, gemini).value_or(QString()), translation);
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
        QTest::newRow("content as parts")
            << QByteArray(R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"text":"b"}]}}]})")
            << "ab" << "";
        QTest::newRow("null content is an empty answer")
            << QByteArray(R"({"choices":[{"message":{"content":null,"tool_calls":[]}}]})") << "" << "";
        QTest::newRow("no choices") << QByteArray(R"({"id":"x"})") << "" << "The server's reply holds no choices";
        QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})") << "" << "The server's reply holds no choices";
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
        QTest::newRow("bare array") << QByteArray(R"([{"id":"a"},{"name":"x"},{"id":""},{"id":"c"}])")
                                    << QStringList{"a", "c"};
        QTest::newRow("data with missing ids") << QByteArray(R"({"data":[{"id":null},{"id":"b"},7]})")
                                               << QStringList{"b"};
        QTest::newRow("object without data") << QByteArray(R"({"models":[{"id":"a"}]})") << QStringList{};
        QTest::newRow("not JSON") << QByteArray("nope") << QStringList{};
    }
    void fallback_models()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        QCOMPARE(chat_completions::parse_fallback_models(body), ids);
    }

    void model_list_strict_form()
    {
        QCOMPARE(chat_completions::parse_models(R"({"object":"list","data":[{"id":"x"},{"id":"y"}]})").ids,
                 (QStringList{"x", "y"}));
        QVERIFY(!chat_completions::parse_models(R"([{"id":"x"}])").ok());
        QVERIFY(!chat_completions::parse_models(R"({"data":[{"name":"x"}]})").ok());
    }

    void client_refuses_unusable_address_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::newRow("default") << "http://localhost:1234/v1" << true;
        QTest::newRow("https") << "https://models.example/v1/" << true;
        QTest::newRow("no scheme") << "localhost:1234/v1" << false;
        QTest::newRow("ftp") << "ftp://host/v1" << false;
        QTest::newRow("no host") << "http:///v1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void client_refuses_unusable_address()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        QString error;
        QCOMPARE(ChatCompletionsClient::create(url, "k", &error).has_value(), ok);
        QCOMPARE(error.isEmpty(), ok);
    }

    void gemini_prompt_composition()
    {
        QCOMPARE(GeminiProcessingThread::compose_prompt("C", {}), QStringLiteral("C"));
        QCOMPARE(GeminiProcessingThread::compose_prompt("C", {{"user", "A"}, {"assistant", "B"}, {"system", "X"}}),
                 QStringLiteral("ユーザー: A\n\nアシスタント: B\n\nユーザー: C"));
    }

    void gemini_answer_extraction_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("one candidate, parts joined")
            << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}}]})") << "ab";
        QTest::newRow("two candidates joined by a line break")
            << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"one"}]}},{"content":{"parts":[{"text":"two"}]}}]})")
            << "one\ntwo";
        QTest::newRow("skips missing content and empty parts")
            << QByteArray(R"({"candidates":[{"finishReason":"SAFETY"},{"content":{}},{"content":{"parts":[{"text":""},{"text":"x"}]}}]})")
            << "x";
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
        QCOMPARE(elapsed_clock_text(6000), QStringLiteral("経過時間: 100:00"));
    }
};

QTEST_MAIN(TestAiLogic)
#include "tst_ai_logic.moc"
