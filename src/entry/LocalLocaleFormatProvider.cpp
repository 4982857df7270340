#include "entry/LocalLocaleFormatProvider.h"

namespace zorvcore {

ZORV_CLASS_RECORD(localLocaleFormatProvider, &CLSID_LocalLocaleFormatProvider,
                  &createNotAggregatable<LocalLocaleFormatProvider>, core::kClassKindUncounted)

}  // namespace zorvcore
