// Whole settings objects moved as files: exported as the settings document
// (in a body, or as a download of "settings.xml"), and imported from a
// settings document (in a body, or in the part "file" of a form upload)
// and answered back as XML or, for the form upload, as JSON.
#pragma once
#include <string_view>
#include <vector>

#include "host/Forms.h"
#include "zorv/Request.h"

namespace zorvcore {

class DcsSettingsCommands {
public:
    static void settingsExport(zorv::IRequestContext* context);
    static void settingsExportWeb(zorv::IRequestContext* context);
    // Without a body 400.
    static void settingsImport(zorv::IRequestContext* context);
    // Without a body or without the part "file" 400. The JSON answer is
    // labelled text/html, with "<", ">" and "&" escaped in it.
    static void settingsImportWeb(zorv::IRequestContext* context);

    // The data path of an export: one identifier for each piece of the text
    // between ";", a piece that is no identifier's text kept as the default
    // one (type 0, the null UUID, the flag set); none for an empty text.
    static std::vector<host::CompositeID> parseDataPath(std::u16string_view text);
};

}  // namespace zorvcore
