/*
 * Supplies the non-template helpers of the dcs commands: the checked serializer lookup and the
 * scoped call description.
 */
#include "servers/dcs/DcsCommand.h"

namespace zorvcore {

host::IDataCompositionSerializer* dataCompositionSerializer(host::ICallSerializers* serializers) {
    auto* serializer = core::query<host::IDataCompositionSerializer>(serializers->getDataCompositionSerializer().get()).get();
    if (!serializer) throwAssertionFailure("dataCompositionSerializer != nullptr");
    return serializer;
}

// The scope member holds the description, so it ends with this object.
DcsCallDescription::DcsCallDescription(const char16_t* command)
    : scope_(serverCallDescriptions().createNamePair(kDcsResource, command)) {}

}  // namespace zorvcore
