#pragma once
#include "settings/settings_files.h"

#include <QMap>
#include <QString>
#include <QStringList>

class CredentialStore;

// What the window must remember about its secrets between reading and writing them: accounts
// whose stored value could not be learnt, secrets still kept in the file in the clear, and
// whether the user was already told that the store refused one.
class SecretBookkeeping
{
public:
    void note_load(const SecretLoad &load);

    struct Saved
    {
        bool written = false;
        // The store refused a secret the user typed, and they have not been told this run.
        bool tell_refusal = false;
    };
    Saved save(const QString &secret_file, const Json &record, CredentialStore &store);

private:
    // An empty value for these means "not loaded", so saving must not delete their entries.
    QStringList unresolved_accounts_;
    // Found in a file in the clear and not taken by the store yet: that file stays their
    // lasting copy until the store does.
    QMap<QString, QString> plain_secrets_;
    bool refusal_reported_ = false;
};
