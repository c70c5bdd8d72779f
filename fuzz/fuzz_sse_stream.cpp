// Streamed answers as the local model server and the Gemini API send them: event lines, a plain
// JSON body from a server that ignored the request to stream, or anything else. The network cuts
// the bytes anywhere, so each input is read twice, whole and in pieces cut at random (the cuts
// follow from the input, so a finding replays), and both readings must agree. A key the answer
// echoes must be masked in what is shown however the pieces fall.
#include "fuzz_support.h"
#include "ai/sse_reader.h"
#include "core/mask_secrets.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace {

const QString secret = QStringLiteral("k3y/S3cret");

struct Reading
{
    QString returned;  // what feed() and finish() gave, joined
    QString shown;     // the same through the secret masking, as the worker passes it on
    sse::Reader reader;
    SecretMaskingStream masking{QStringList{secret}};

    explicit Reading(sse::Format format) : reader(format) {}
    void take(const QString &text)
    {
        returned += text;
        shown += masking.take(text);
    }
    void finish()
    {
        take(reader.finish());
        shown += masking.finish();
    }
};

// splitmix64: cheap and well spread, so neighbouring inputs cut differently.
uint64_t next_random(uint64_t &state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

uint64_t fnv1a(const uint8_t *data, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 0x100000001b3ULL;
    return hash;
}

void require_same(const Reading &whole, const Reading &cut)
{
    FUZZ_REQUIRE(whole.reader.text() == cut.reader.text());
    FUZZ_REQUIRE(whole.reader.error() == cut.reader.error());
    FUZZ_REQUIRE(whole.reader.server_error() == cut.reader.server_error());
    FUZZ_REQUIRE(whole.reader.finish_reason() == cut.reader.finish_reason());
    FUZZ_REQUIRE(whole.reader.block_reason() == cut.reader.block_reason());
    FUZZ_REQUIRE(whole.reader.done() == cut.reader.done());
    FUZZ_REQUIRE(whole.reader.prompt_tokens() == cut.reader.prompt_tokens());
    FUZZ_REQUIRE(whole.reader.plain() == cut.reader.plain());
    FUZZ_REQUIRE(whole.shown == cut.shown);
}

void check(const Reading &reading)
{
    // Everything the reader handed out is its text, and nothing else.
    FUZZ_REQUIRE(reading.returned == reading.reader.text());
    FUZZ_REQUIRE(reading.shown == mask_secrets(reading.reader.text(), {secret}));
    FUZZ_REQUIRE(!reading.shown.contains(secret));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const sse::Format format : {sse::Format::chat_completions, sse::Format::gemini}) {
        Reading whole(format);
        whole.take(whole.reader.feed(body));
        whole.finish();
        check(whole);

        Reading cut(format);
        uint64_t state = fnv1a(data, size) + uint64_t(format);
        for (qsizetype at = 0; at < body.size();) {
            const uint64_t r = next_random(state);
            // Mostly small pieces, so line ends and CR LF pairs fall on the cuts; now and then an
            // empty one or a large one.
            qsizetype length = (r & 7) == 0 ? qsizetype(r >> 8) % 512 : qsizetype(r >> 8) % 9;
            length = std::min(length, body.size() - at);
            cut.take(cut.reader.feed(body.mid(at, length)));
            at += length;
        }
        cut.finish();
        check(cut);
        require_same(whole, cut);
    }
    return 0;
}
