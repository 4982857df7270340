// The component glue of the module in one include: interface maps, the two
// lifetimes, the instance creators, the module lock and the class records.
#pragma once
#include "module/ClassRecord.h"
#include "module/CountedObject.h"
#include "module/InterfaceMap.h"
#include "module/ModuleLock.h"
#include "module/ObjectCreators.h"
#include "module/UncountedObject.h"
