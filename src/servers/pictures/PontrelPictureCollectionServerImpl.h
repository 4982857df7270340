// The resource `pictureCollection`: the configuration's picture collection.
// "info" describes the collection, "item/<id>" one picture, "picture/<id>"
// the picture drawn as the query asks ("_" standing for ":" in the id); all
// three answers may be kept for a year.
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelPictureCollectionServerImpl : public CommandTableServer<PontrelPictureCollectionServerImpl> {
public:
    PontrelPictureCollectionServerImpl();
    static const Entry kCommands[];

    static void servePictureCollection(zorv::IRequestContext* context);

protected:
    bool hasDefaultHandler() const override { return true; }
    void defaultHandler(zorv::IRequestContext* context) override { servePictureCollection(context); }
};

}  // namespace zorvcore
