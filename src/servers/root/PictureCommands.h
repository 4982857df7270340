// The root commands of pictures: "syspics" (the manifests of the platform's
// standard pictures) and "getURLPictureManifest" (the manifest of a picture
// in the seance's temporary storage).
#pragma once
#include <vector>

#include "answers/PathSegmentIterator.h"
#include "host/Application.h"
#include "zorv/Request.h"

namespace zorvcore {

class PontrelInfoBaseServerImpl;

class PictureCommands {
public:
    static void syspics(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path, zorv::IRequestContext* context);
    static void getURLPictureManifest(PontrelInfoBaseServerImpl& server, PathSegmentIterator& path,
                                      zorv::IRequestContext* context);

    // The standard pictures of the platform, in the order the clients expect them.
    static const std::vector<core::QelPicture>& standardPictures();
};

}  // namespace zorvcore
