// The regular commands of the resource `dcs`: a CallTargetCommand over the
// data-composition serializer whose call description is "dcs.<command>".
#pragma once
#include "host/DataComposition.h"
#include "servers/shared/CallTargetCommand.h"

namespace zorvcore {

inline constexpr const char16_t* kDcsResource = u"dcs";

template <class Command, class Result>
struct DcsCommand : CallTargetCommand<Command, host::IDataCompositionSerializer, host::DcsQuery, Result> {
    static constexpr auto serializer = &host::ICallSerializers::getDataCompositionSerializer;
};

// The options of a command named `name`.
template <class Options>
constexpr Options dcsOptions(const char16_t* name, bool simpleResult = false) {
    return Options{.descriptionResource = kDcsResource, .descriptionCommand = name, .simpleResult = simpleResult};
}

}  // namespace zorvcore

namespace zorvcore {

// The call serializers' data-composition serializer, theirs to keep; an
// internal failure when they have none.
host::IDataCompositionSerializer* dataCompositionSerializer(host::ICallSerializers* serializers);

// Makes "dcs.<command>" the thread's current call description while it lives.
class DcsCallDescription {
public:
    explicit DcsCallDescription(const char16_t* command);

private:
    CallDescriptionScope scope_;
};

}  // namespace zorvcore
