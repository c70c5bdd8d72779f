/*
 * Carries what a load learnt about the secrets into each later save, so note_load has to run
 * before the first save.
 */
#include "settings/secret_bookkeeping.h"

void SecretBookkeeping::note_load(const SecretLoad &load)
{
    unresolved_accounts_ = load.unresolved_accounts;
    plain_secrets_ = load.plain_secrets;
}

SecretBookkeeping::Saved SecretBookkeeping::save(const QString &secret_file, const Json &record,
                                                 CredentialStore &store)
{
    QStringList refused;
    Saved saved;
    saved.written = save_secret_record(secret_file, record, store, unresolved_accounts_, &plain_secrets_, &refused);
    // The flag is never reset, so only the first save with a refusal asks for a message.
    if (!refused.isEmpty() && !refusal_reported_) {
        refusal_reported_ = true;
        saved.tell_refusal = true;
    }
    return saved;
}
