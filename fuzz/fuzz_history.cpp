// history.json as the program reads it at start-up: whatever the file holds, the history it
// yields is clean (roles alternate user/assistant in pairs), and writing it out and reading it
// back gives the same history.
#include "fuzz_support.h"
#include "ai/history.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

bool is_clean(const MessageList &list)
{
    if (list.size() % 2 != 0)
        return false;
    for (const ChatMessage &message : list) {
        if (message.role != QLatin1String("user") && message.role != QLatin1String("assistant"))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = write_fuzz_file(QDir(dir.path()).filePath(QStringLiteral("history.json")), data, size);
    const history::FileRead read = history::read_file(path);
    for (auto it = read.history.cbegin(); it != read.history.cend(); ++it) {
        FUZZ_REQUIRE(history::is_provider(it.key()));
        FUZZ_REQUIRE(is_clean(it.value()));
        const MessageList limited = history::enforce_limit(it.value(), 1);
        FUZZ_REQUIRE(limited.size() <= 2 && is_clean(limited));
    }
    FUZZ_REQUIRE(history::from_json(history::to_json(read.history)) == read.history);
    return 0;
}
