/*
 * Keeps secret texts by account name, either in a map in memory or in the system keychain through
 * QtKeychain. Each keychain call builds one job for its account and hands it to run_job, which
 * starts it, waits for its finished signal or the time-out, and returns a JobOutcome. A read maps
 * that outcome to a status, while write and remove pass it to succeeded with the codes they
 * accept. A count of unanswered jobs, shared through State, makes later calls fail early until the
 * late job reports.
 */
#include "settings/credential_store.h"

#include "core/bounded_wait.h"

#include <QCoreApplication>
#include <algorithm>
#include <qt6keychain/keychain.h>

CredentialStore::ReadResult MemoryCredentialStore::read(const QString &account)
{
    if (failure)
        return {ReadResult::Failed, QString(), *failure};
    const auto it = entries.constFind(account);
    if (it == entries.constEnd())
        return {ReadResult::NotFound, QString(), QString()};
    return {ReadResult::Found, *it, QString()};
}

bool MemoryCredentialStore::write(const QString &account, const QString &value, QString *error)
{
    if (failure) {
        if (error)
            *error = *failure;
        return false;
    }
    entries.insert(account, value);
    return true;
}

bool MemoryCredentialStore::remove(const QString &account, QString *error)
{
    if (failure) {
        if (error)
            *error = *failure;
        return false;
    }
    entries.remove(account);
    return true;
}

struct KeychainCredentialStore::State
{
    // Goes up when a job times out and down when that job finally finishes; above zero, run_job
    // starts nothing new.
    int stuck_jobs = 0;
};

namespace {

struct JobOutcome
{
    // Has to be checked before error: after a time-out, error still holds its default NoError,
    // which alone would read as success.
    QString failure;  // set when the store could not be asked or did not answer
    bool timed_out = false;
    QKeychain::Error error = QKeychain::NoError;
    QString error_text;
    QString text;
};

// Runs one job to its end or to the time-out. The job deletes itself once it reports, even
// long after a time-out, so a stuck job is never destroyed while the backend still holds it.
std::shared_ptr<JobOutcome> run_job(const std::function<QKeychain::Job *()> &make_job,
                                    const std::shared_ptr<KeychainCredentialStore::State> &state, int timeout_ms)
{
    auto outcome = std::make_shared<JobOutcome>();
    if (state->stuck_jobs > 0) {
        outcome->failure = QStringLiteral("the credential store has not answered an earlier request");
        return outcome;
    }
    QKeychain::Job *job = make_job();
    job->setAutoDelete(true);
    // Keeps QtKeychain from falling back to plain-text storage when no keychain is available; the
    // job reports an error instead.
    job->setInsecureFallback(false);
    const bool in_time = run_bounded(
        [&](std::function<void()> done) {
            QObject::connect(job, &QKeychain::Job::finished, job, [outcome, state, done](QKeychain::Job *j) {
                // A late answer only lowers the count; its result is dropped, and done is not
                // called because the wait it would end is over. With a limit of 2500 ms, a job
                // answering after 4000 ms raised stuck_jobs from 0 to 1 at the time-out and brings
                // it back to 0 here.
                if (outcome->timed_out) {
                    --state->stuck_jobs;
                    return;
                }
                outcome->error = j->error();
                outcome->error_text = j->errorString();
                // Only a read job carries text; for a write or a delete the cast gives null and
                // text stays empty.
                if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(j))
                    outcome->text = reader->textData();
                done();
            });
            job->start();
        },
        timeout_ms);
    if (!in_time) {
        outcome->timed_out = true;
        ++state->stuck_jobs;
        outcome->failure = QStringLiteral("the credential store did not answer within %1 ms").arg(timeout_ms);
    }
    return outcome;
}

// A write or a delete: success when the job answered with one of the accepted codes.
bool succeeded(const JobOutcome &outcome, std::initializer_list<QKeychain::Error> accepted, QString *error)
{
    QString text = outcome.failure;
    if (text.isEmpty() && std::find(accepted.begin(), accepted.end(), outcome.error) == accepted.end())
        text = outcome.error_text;
    if (text.isEmpty())
        return true;
    if (error)
        *error = text;
    return false;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(int timeout_ms)
    : state_(std::make_shared<State>()), timeout_ms_(timeout_ms)
{
}

// A job still running holds its own reference to the state, so its late handler can lower the
// count after state_ is gone.
KeychainCredentialStore::~KeychainCredentialStore() = default;

CredentialStore::ReadResult KeychainCredentialStore::read(const QString &account)
{
    const auto outcome = run_job(
        [&] {
            auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(service_name));
            job->setKey(account);
            return job;
        },
        state_, timeout_ms_);
    if (!outcome->failure.isEmpty())
        return {ReadResult::Failed, QString(), outcome->failure};
    if (outcome->error == QKeychain::NoError)
        return {ReadResult::Found, outcome->text, QString()};
    if (outcome->error == QKeychain::EntryNotFound)
        return {ReadResult::NotFound, QString(), QString()};
    return {ReadResult::Failed, QString(), outcome->error_text};
}

bool KeychainCredentialStore::write(const QString &account, const QString &value, QString *error)
{
    const auto outcome = run_job(
        [&] {
            auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(service_name));
            job->setKey(account);
            job->setTextData(value);
            return job;
        },
        state_, timeout_ms_);
    // False after a time-out does not prove that nothing was stored: the job goes on and may still
    // write the value.
    return succeeded(*outcome, {QKeychain::NoError}, error);
}

bool KeychainCredentialStore::remove(const QString &account, QString *error)
{
    const auto outcome = run_job(
        [&] {
            auto *job = new QKeychain::DeletePasswordJob(QString::fromLatin1(service_name));
            job->setKey(account);
            return job;
        },
        state_, timeout_ms_);
    // EntryNotFound is accepted too, since the entry is absent either way.
    return succeeded(*outcome, {QKeychain::NoError, QKeychain::EntryNotFound}, error);
}
