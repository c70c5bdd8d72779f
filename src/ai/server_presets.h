#pragma once
#include <QList>
#include <QString>

// Local servers that speak the chat-completions API, with the address each listens on by default.
// Choosing one fills the address; the address alone is stored, so the choice is read back from it.
namespace server_presets {

struct Preset
{
    QString name;
    QString base_url;
};

const QList<Preset> &all();
// The label of the entry for any other address.
QString custom_name();

// The index in all() of the preset this address is (scheme, host, port and path compared; a
// trailing slash and "localhost" for 127.0.0.1 do not matter), or -1 for a custom address.
int preset_of(const QString &base_url);

} // namespace server_presets
