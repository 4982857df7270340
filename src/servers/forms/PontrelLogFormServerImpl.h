// The resource `logForm`: the managed forms of a started client. The "cmd"
// query parameter selects one of its commands; a path without it
// (id/<uuid>/<number> or id/<name>) answers the identifier of a form.
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelLogFormServerImpl : public CommandTableServer<PontrelLogFormServerImpl> {
public:
    PontrelLogFormServerImpl();
    static const Entry kCommands[];

    void query(zorv::IRequestContext* context);
    void queryForms(zorv::IRequestContext* context);
    void getModule(zorv::IRequestContext* context);
    void callWOContext(zorv::IRequestContext* context);
    void call(zorv::IRequestContext* context);
    void queryValuesList(zorv::IRequestContext* context);
    void queryEnumValuesList(zorv::IRequestContext* context);
    void querySearchResult(zorv::IRequestContext* context);
    void cancelQuerySearchResult(zorv::IRequestContext* context);
    void queryEnumSearchResult(zorv::IRequestContext* context);
    void queryLayouter(zorv::IRequestContext* context);
    void queryTypeRestriction(zorv::IRequestContext* context);
    void clearUserSettings(zorv::IRequestContext* context);
    void queryTRProperties(zorv::IRequestContext* context);
    void queryElementsPresentation(zorv::IRequestContext* context);
    void saveElementSettings(zorv::IRequestContext* context);
    void elements(zorv::IRequestContext* context);
    void layouter(zorv::IRequestContext* context);
    void dataDescrWMethods(zorv::IRequestContext* context);
    void descriptions(zorv::IRequestContext* context);
    void savingSettingsParams(zorv::IRequestContext* context);
    void bpPointValuesList(zorv::IRequestContext* context);
    void synchronize(zorv::IRequestContext* context);
    void synchException(zorv::IRequestContext* context);
    void logFormElementMove(zorv::IRequestContext* context);
    void putFormattedDocumentPicture(zorv::IRequestContext* context);
    void putFormattedDocumentPictureFile(zorv::IRequestContext* context);
    void queryTypesAvailability(zorv::IRequestContext* context);
    void processFormsClose(zorv::IRequestContext* context);

    // The default handler: the form identifier of the `id` path.
    void handlePath(zorv::IRequestContext* context);

protected:
    bool hasDefaultHandler() const override { return true; }
    void defaultHandler(zorv::IRequestContext* context) override { handlePath(context); }
};

}  // namespace zorvcore
