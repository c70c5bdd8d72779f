#pragma once
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Where the two secret values live: one text per account name, all under one service.
// Every call returns within a bounded time; a store that cannot be reached reports a failure
// with its own text instead of blocking the caller.
class CredentialStore
{
public:
    struct ReadResult
    {
        enum Status { Found, NotFound, Failed };
        Status status = NotFound;
        QString value;  // only for Found
        QString error;  // only for Failed
    };

    virtual ~CredentialStore() = default;
    virtual ReadResult read(const QString &account) = 0;
    // Replaces any earlier value.
    virtual bool write(const QString &account, const QString &value, QString *error) = 0;
    // Removing an entry that does not exist succeeds.
    virtual bool remove(const QString &account, QString *error) = 0;
};

// Keeps the entries in memory only; failure can be switched on to play an unreachable store.
class MemoryCredentialStore : public CredentialStore
{
public:
    QMap<QString, QString> entries;
    std::optional<QString> failure;  // when set, every call fails with this text

    ReadResult read(const QString &account) override;
    bool write(const QString &account, const QString &value, QString *error) override;
    bool remove(const QString &account, QString *error) override;
};

// The operating system's store (Secret Service, Keychain, Credential Manager) through QtKeychain.
// Jobs are waited for in a local event loop that ignores user input, for at most timeout_ms:
// a locked or absent keyring can otherwise hang on a prompt nobody answers. After one such
// time-out the store counts as unresponsive and later calls fail at once, until the stuck job
// finally reports back; that keeps a dead keyring from costing a time-out on every call.
class KeychainCredentialStore : public CredentialStore
{
public:
    static constexpr const char *service_name = "penwick";

    explicit KeychainCredentialStore(int timeout_ms = 2500);
    ~KeychainCredentialStore() override;

    ReadResult read(const QString &account) override;
    bool write(const QString &account, const QString &value, QString *error) override;
    bool remove(const QString &account, QString *error) override;

    struct State;  // shared with the jobs, which may report after the store is gone

private:
    std::shared_ptr<State> state_;
    int timeout_ms_;
};

