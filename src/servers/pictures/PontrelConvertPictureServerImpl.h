// The resource `convertPicture`: a picture at a temporary-storage or
// infobase address (the parameter "url") drawn as the query asks and sent
// as a file download, validated by its entity tag.
#pragma once
#include "answers/CommandTableServer.h"
#include "host/Application.h"

namespace zorvcore {

class PontrelConvertPictureServerImpl : public CommandTableServer<PontrelConvertPictureServerImpl> {
public:
    PontrelConvertPictureServerImpl();
    static const Entry kCommands[];

    static void convertPicture(zorv::IRequestContext* context);

    // The address of the parameter "url" (its last occurrence, decoded); empty when absent.
    static WString pictureAddress(host::IHttpRequest* request);
    // The stored picture of the address as a picture value; a file error of
    // the storage answers 404 or 403 (or no status of its own).
    static core::QelPicture fetchPicture(zorv::IRequestContext* context, const WString& address,
                                         host::FileDownloadInfo& info);

protected:
    bool hasDefaultHandler() const override { return true; }
    void defaultHandler(zorv::IRequestContext* context) override { convertPicture(context); }
};

}  // namespace zorvcore
