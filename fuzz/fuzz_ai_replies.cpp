// Answers of the local model server and of the Gemini API as they arrive over the network:
// none may crash a reader, and each reader gives either its result or a readable error.
#include "fuzz_support.h"
#include "ai/chat_completions_client.h"
#include "ai/context_window.h"
#include "ai/gemini_client.h"
#include "ai/workers.h"
#include "core/http_call.h"
#include "core/json_text.h"

#include <string_view>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    // Too deep is refused before anything is built, by every reader alike.
    const bool deep = !json_depth_within(std::string_view(body.constData(), size), max_reply_depth);
    const ChatCompletionsClient::Completion completion = chat_completions::parse_reply(body);
    if (deep)
        FUZZ_REQUIRE(completion.error == QLatin1String("The server's reply is nested too deeply"));
    chat_completions::parse_models(body);
    for (const QString &id : chat_completions::parse_fallback_models(body))
        FUZZ_REQUIRE(!id.isEmpty());

    const gemini::ModelPage page = gemini::parse_model_page(body);
    for (const QString &name : gemini::generating_model_names(page.models))
        FUZZ_REQUIRE(!name.startsWith(QLatin1String("models/")));
    FUZZ_REQUIRE(!gemini::error_text(500, QByteArrayLiteral("Internal Server Error"), body).isEmpty());

    // The context length each kind of server reports: a sane number or nothing.
    for (const context_window::Source source :
         {context_window::Source::lm_studio, context_window::Source::llama_cpp, context_window::Source::ollama}) {
        const std::optional<qint64> length = context_window::parse_context_length(source, body, QStringLiteral("alpha"));
        FUZZ_REQUIRE(!(deep && length));
        if (length)
            FUZZ_REQUIRE(*length > 0);
    }
    // An error answer's body becomes a message, never an empty one.
    FUZZ_REQUIRE(!http::describe_http_error(502, QByteArrayLiteral("Bad Gateway"), body).isEmpty());

    // What the Gemini worker does with an answer the client accepted.
    const std::optional<nlohmann::ordered_json> reply = parse_json(body);
    FUZZ_REQUIRE(!(deep && reply));
    if (reply)
        GeminiProcessingThread::_extract_response_text(*reply);
    return 0;
}
