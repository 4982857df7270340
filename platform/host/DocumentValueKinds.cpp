// The storable kinds of the documents opened from files, so that the
// temporary storage gives them back as the objects they were.
#include "SchemeDocuments.h"
#include "core/Value.h"

namespace host {

void registerDocumentValueKinds() {
    core::register_value_kind(kGraphicalSchemeKind, readStoredGraphicalScheme);
    core::register_value_kind(kGeoSchemeKind, readStoredGeoScheme);
    core::register_value_kind(kPictureObjectKind, readStoredPictureObject);
}

}  // namespace host
