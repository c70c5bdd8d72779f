#pragma once
#include "editor/custom_snippets.h"
#include "export/pdf_settings.h"

#include <QString>
#include <nlohmann/json.hpp>

// The settings files as the window holds them between reading and writing.
struct SettingsState
{
    QString settings_file;
    QString secret_file;
    nlohmann::ordered_json settings_data;
    nlohmann::ordered_json secret_data;
    bool _settings_data_needs_save = false;
    CustomSettings custom_settings;
    PdfSettings pdf_settings;
};
