// `src` and `srcLine`: the text of a module that may leave the server, whole
// or one line, as UTF-8 text with CR LF line ends.
#pragma once
#include "answers/PathSegmentIterator.h"
#include "host/Modules.h"
#include "zorv/Request.h"

namespace zorvcore {

class ModuleSourceCommands {
public:
    // `path` stands on the segment "src".
    static void src(PathSegmentIterator& path, zorv::IRequestContext* context);
    // One line (`line`, numbered from 1) of what `src` serves; further
    // segments are not looked at. A line the text does not have: 404.
    static void srcLine(zorv::IRequestContext* context);

private:
    // PontrelException 404 unless the module may be sent to the client: a
    // common module only when it is built for a client.
    static void requireServable(zorv::IRequestContext* context, const host::MethodRef& ref);
    static WString moduleText(zorv::IRequestContext* context, const host::MethodRef& ref);
    static void writeText(zorv::IRequestContext* context, const WString& text);
};

}  // namespace zorvcore
