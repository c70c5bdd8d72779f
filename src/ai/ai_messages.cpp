/*
 * Turns the outcome of an AI call into the text the user reads. A failed HTTP result goes through
 * cause_of, and the finish reason of an answer through cause_of_finish; both give a Cause.
 * describe then looks that cause up in table() for the provider at hand and fills in the
 * placeholders. The functions after cause_of_finish build notices that belong to no Cause and
 * bypass the table. The only state is the table itself, which is built once and never changed.
 */
#include "ai/ai_messages.h"

#include "core/http_call.h"

#include <QUrl>

namespace ai_messages {

namespace {

using P = Provider;
using C = Cause;

// The literals in this file must reach this function as UTF-8 bytes; with another execution
// character set the Japanese texts would come out garbled.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Built on the first call and kept for the life of the program, so references to its rows stay
// valid. Each provider and cause pair appears once. A cause may lack a row: Gemini has none for
// api_not_found, LM Studio none for prompt_blocked, and Cause::none has none at all. Both
// providers need their `other` row, since describe falls back on it.
const QList<Entry> &table()
{
    static const QList<Entry> rows = {
        {P::lm_studio, C::unreachable,
         s("LM Studio (%server) に接続できません。サーバーが起動しているか、設定のURLを確認してください。")},
        {P::lm_studio, C::timed_out,
         s("LM Studio (%server) から応答がありません（%seconds秒）。サーバーの状態を確かめてから、もう一度送ってください。")},
        {P::lm_studio, C::key_missing,
         s("LM Studio (%server) はAPIキーを求めています。LM Studio設定でAPIキーを入力してください。")},
        {P::lm_studio, C::key_refused,
         s("LM Studio (%server) がAPIキーを受け付けませんでした。LM Studio設定のAPIキーを確認してください。")},
        {P::lm_studio, C::model_not_served,
         s("モデル '%model' はLM Studio (%server) で使えません。AIメニューでモデルを選び直すか、サーバーでモデルを読み込んでください。")},
        {P::lm_studio, C::api_not_found,
         s("LM Studio (%server) にモデル一覧のAPIが見つかりません。設定のURLが /v1 で終わっているか確認してください。")},
        {P::lm_studio, C::quota,
         s("LM Studio (%server) が混み合っています。しばらく待ってから、もう一度送ってください。")},
        {P::lm_studio, C::server_failed,
         s("LM Studio (%server) でエラーが起きました。サーバーのログを確認し、モデルを読み込み直してください。")},
        {P::lm_studio, C::request_refused,
         s("LM Studio (%server) が要求を受け付けませんでした。プロンプトを短くするか、サーバーのモデル設定を確認してください。")},
        {P::lm_studio, C::reply_unreadable,
         s("LM Studio (%server) の応答を読み取れませんでした。設定のURLがOpenAI互換のAPIを指しているか確認してください。")},
        {P::lm_studio, C::reply_too_large,
         s("LM Studio (%server) の応答が大きすぎるため、受け取りを止めました。出力を短くするよう指示して、もう一度送ってください。")},
        {P::lm_studio, C::setup_invalid,
         s("LM StudioのサーバーURLが正しくありません。LM Studio設定で http:// から始まるURLを入力してください。")},
        {P::lm_studio, C::insecure_redirect,
         s("安全でないリダイレクトを拒否しました。LM Studio (%server) が https の要求を暗号化されていない http のアドレスへ転送しようとしました。設定のURLを確認してください。")},
        {P::lm_studio, C::redirect_refused,
         s("LM Studio (%server) が要求を別のサーバーへ転送しようとしたため、拒否しました。転送先が正しいサーバーなら、そのURLを設定に入力してください。")},
        {P::lm_studio, C::certificate_untrusted,
         s("LM Studio (%server) のサーバー証明書は信頼できません。安全に接続できないため、送信を止めました。サーバーの証明書と設定のURLを確認してください。")},
        {P::lm_studio, C::other,
         s("LM Studio (%server) との通信でエラーが起きました。設定とサーバーの状態を確認してください。")},

        {P::gemini, C::unreachable,
         s("Gemini APIに接続できません。インターネット接続を確認してください。")},
        {P::gemini, C::timed_out,
         s("Geminiから応答がありません（%seconds秒）。しばらく待ってから、もう一度送ってください。")},
        {P::gemini, C::key_missing,
         s("APIキーが設定されていません。Gemini設定でキーを入力してください。")},
        {P::gemini, C::key_refused,
         s("APIキーが無効です。Gemini設定でキーを確認してください。")},
        {P::gemini, C::model_not_served,
         s("モデル '%model' はGemini APIで提供されていません。Gemini設定でモデル一覧を取得し、選び直してください。")},
        {P::gemini, C::quota,
         s("Gemini APIの利用上限に達しました。しばらく待つか、Google AI Studioで利用枠を確認してください。")},
        {P::gemini, C::server_failed,
         s("Gemini APIが一時的に使えません。しばらく待ってから、もう一度送ってください。")},
        {P::gemini, C::request_refused,
         s("Gemini APIが要求を受け付けませんでした。プロンプトを短くするか、別のモデルで送り直してください。")},
        {P::gemini, C::prompt_blocked,
         s("プロンプトが安全性の判定により拒否されました。表現を変えて送り直してください。")},
        {P::gemini, C::reply_unreadable,
         s("Geminiの応答を読み取れませんでした。しばらく待ってから、もう一度送ってください。")},
        {P::gemini, C::reply_too_large,
         s("Geminiの応答が大きすぎるため、受け取りを止めました。出力を短くするよう指示して、もう一度送ってください。")},
        {P::gemini, C::setup_invalid,
         s("APIキーに送れない文字が含まれています。Gemini設定でキーを入力し直してください。")},
        {P::gemini, C::insecure_redirect,
         s("安全でないリダイレクトを拒否しました。Gemini APIへの https の要求が、暗号化されていない http のアドレスへ転送されようとしました。ネットワーク（プロキシ）の設定を確認してください。")},
        {P::gemini, C::redirect_refused,
         s("Gemini APIへの要求が別のサーバーへ転送されようとしたため、拒否しました。APIキーを守るため送信を止めました。ネットワーク（プロキシ）の設定を確認してください。")},
        {P::gemini, C::certificate_untrusted,
         s("Gemini APIのサーバー証明書は信頼できません。安全に接続できないため、送信を止めました。ネットワーク（プロキシやセキュリティソフト）の設定と、パソコンの日付を確認してください。")},
        {P::gemini, C::other,
         s("Gemini APIとの通信でエラーが起きました。しばらく待ってから、もう一度送ってください。")},

        {P::any, C::answer_cut_length,
         s("回答が長さの上限で打ち切られました。質問を短くするか、続きを求めてもう一度送ってください。")},
        {P::any, C::answer_blocked_safety,
         s("回答が安全性の判定により止められました。表現を変えて送り直してください。")},
        {P::any, C::answer_recitation,
         s("回答が既存の文章の引用にあたると判定され、止められました。表現を変えて送り直してください。")},
        {P::any, C::answer_stopped,
         s("回答が途中で止められました。表現を変えて送り直してください。")},
        {P::any, C::answer_empty,
         s("回答に本文がありませんでした。もう一度送ってください。")},
    };
    return rows;
}

QString Message::full() const
{
    return detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
}

// Finds the row for the cause and the provider in one pass, remembering the provider's `other` row
// on the way as the fallback. For example, api_not_found with Gemini has no row and gives Gemini's
// general communication error. The detail is passed through unchanged.
Message describe(Cause cause, const Context &context, const QString &detail)
{
    const Entry *found = nullptr;
    const Entry *other = nullptr;
    for (const Entry &row : table()) {
        if (row.cause == cause && (row.provider == context.provider || row.provider == Provider::any))
            found = &row;
        if (row.cause == Cause::other && row.provider == context.provider)
            other = &row;
    }
    // A cause without its own row for this provider reads as a failure of the call.
    if (!found)
        found = other;
    // A copy, so the replacements below leave the placeholders in the shared table intact. The
    // text stays empty when neither row was found, which takes a context whose provider is `any`
    // and a cause outside the answer_ group.
    QString text = found ? found->text : QString();
    text.replace(QStringLiteral("%server"), context.server.isEmpty() ? QStringLiteral("?") : context.server);
    text.replace(QStringLiteral("%model"), context.model);
    // Rounded up, so a time-out under one second never reads as zero.
    const qint64 seconds = (context.timeout.count() + 999) / 1000;
    // With 1500 ms the sum is 2499 and the text says 2; 30000 ms gives exactly 30. A timeout left
    // at its default of zero reads as 0.
    text.replace(QStringLiteral("%seconds"), QString::number(seconds));
    return {text, detail};
}

QString server_of(const QString &base_url)
{
    const QUrl url(base_url.trimmed());
    if (url.host().isEmpty())
        return base_url.trimmed();
    // Used only when the address names no port of its own. Every scheme other than https counts as
    // plain http here.
    const int default_port = url.scheme().toLower() == QLatin1String("https") ? 443 : 80;
    return QStringLiteral("%1:%2").arg(url.host()).arg(url.port(default_port));
}

// Expects a call already known to have failed: a plain 200 comes out as reply_unreadable. The
// flags are tested before the status because they are more specific; an oversized reply with
// status 200 would otherwise read as unreadable. Causes that depend on what the caller was doing,
// such as key_missing or api_not_found, are never returned, so a 404 on a model list has to be
// told apart by the caller.
Cause cause_of(const http::Result &result)
{
    if (result.too_large)
        return Cause::reply_too_large;
    if (result.certificate_untrusted)
        return Cause::certificate_untrusted;
    // Both kinds of refused redirect set the same flag; only the prefix of the error text tells
    // them apart, so that text must keep starting with the shared constant.
    if (result.redirect_refused)
        return result.error.startsWith(http::insecure_redirect_prefix) ? Cause::insecure_redirect
                                                                       : Cause::redirect_refused;
    if (result.cancelled)
        return Cause::other;
    if (result.timed_out)
        return Cause::timed_out;
    const int status = result.status;
    // Status 0 means that no HTTP answer arrived.
    if (status == 0)
        return Cause::unreachable;
    if (status == 401 || status == 403)
        return Cause::key_refused;
    // Has to come before the general 4xx test below, which would report a bad key as a refused
    // request. A 400 without one of these phrases still ends there.
    if (status == 400
        && (result.body.contains("API_KEY_INVALID") || result.body.contains("API key not valid")
            || result.body.contains("API key expired")))
        return Cause::key_refused;
    if (status == 404)
        return Cause::model_not_served;
    if (status == 429)
        return Cause::quota;
    // The larger bound goes first: 503 stops here, while 413 falls through to request_refused.
    if (status >= 500)
        return Cause::server_failed;
    if (status >= 400)
        return Cause::request_refused;
    // A 2xx answer that still failed could not be read.
    return Cause::reply_unreadable;
}

// Upper-casing lets one comparison serve both spellings, so "length" and "LENGTH" both give
// answer_cut_length. An abnormal reason wins whether or not text arrived; has_text counts only
// after a normal end.
Cause cause_of_finish(const QString &finish_reason, bool has_text)
{
    const QString reason = finish_reason.toUpper();
    if (reason == QLatin1String("MAX_TOKENS") || reason == QLatin1String("LENGTH"))
        return Cause::answer_cut_length;
    if (reason == QLatin1String("SAFETY") || reason == QLatin1String("CONTENT_FILTER")
        || reason == QLatin1String("PROHIBITED_CONTENT") || reason == QLatin1String("SPII")
        || reason == QLatin1String("BLOCKLIST") || reason == QLatin1String("IMAGE_SAFETY"))
        return Cause::answer_blocked_safety;
    if (reason == QLatin1String("RECITATION"))
        return Cause::answer_recitation;
    // A missing reason counts as a normal end. Tool and function calls do too, so one that brings
    // no text is reported as answer_empty.
    const bool normal_end = reason.isEmpty() || reason == QLatin1String("STOP")
        || reason == QLatin1String("FINISH_REASON_UNSPECIFIED") || reason == QLatin1String("TOOL_CALLS")
        || reason == QLatin1String("FUNCTION_CALL");
    // Any reason not named above lands here, so a new one is reported as a stopped answer and not
    // taken for a whole one.
    if (!normal_end)
        return Cause::answer_stopped;
    return has_text ? Cause::none : Cause::answer_empty;
}

QString built_in_models_note()
{
    return s("組み込みのモデル名（未確認）を表示しています。");
}

QString model_replaced(const QString &old_model, const QString &new_model)
{
    // Both names go in with a single arg call, so a "%2" inside the old name is not mistaken for
    // the second placeholder.
    return s("Geminiモデル '%1' は提供されていないため、'%2' に切り替えて保存しました。別のモデルはGemini設定で選べます。")
        .arg(old_model, new_model);
}

Message context_exceeded(qint64 estimate, qint64 context_length, const QString &server)
{
    // The server goes in last: after the two numbers no further arg call follows that could
    // replace a percent sequence in it. The detail line only describes how the estimate was made,
    // so its wording must follow the caller's calculation.
    return {s("プロンプトがモデルのコンテキスト長を超えています（推定 約%1トークン、上限 %2トークン）。"
              "LM Studio (%3) は入りきらない部分を知らせずに切り捨てるため、文書の一部を読まないまま回答します。"
              "このまま送信しますか？")
                .arg(estimate)
                .arg(context_length)
                .arg(server),
            QStringLiteral("estimated %1 tokens (a low guess: CJK characters / 3, others / 4); "
                           "the server reports a context length of %2")
                .arg(estimate)
                .arg(context_length)};
}

// The estimate is what was sent, the token count what the server says it read. An absent context
// length prints as "not reported", whereas a reported 0 prints as 0.
Message prompt_cut(qint64 prompt_tokens, qint64 estimate, std::optional<qint64> context_length)
{
    return {s("サーバーはプロンプトの一部しか読んでいません（読んだのは %1 トークン、送ったのは推定 約%2トークン）。"
              "回答は文書の一部だけに基づいています。文書を分けて送るか、サーバーのコンテキスト長を増やしてください。")
                .arg(prompt_tokens)
                .arg(estimate),
            QStringLiteral("usage.prompt_tokens: %1; context length: %2")
                .arg(prompt_tokens)
                .arg(context_length ? QString::number(*context_length) : QStringLiteral("not reported"))};
}

QString fetching()
{
    return s("取得中…");
}

QString fetch_cancelled()
{
    return s("取得を中止しました。");
}

} // namespace ai_messages
