// The six commands of the chart resource, one per element kind.
#pragma once
#include "zorv/Request.h"

namespace zorvcore {

class ChartCommands {
public:
    static void chartImg(zorv::IRequestContext* context);
    static void flowchartImg(zorv::IRequestContext* context);
    static void ganttChartImg(zorv::IRequestContext* context);
    static void ganttChartImgValue(zorv::IRequestContext* context);
    static void dendrogramImg(zorv::IRequestContext* context);
    static void geoSchemeImg(zorv::IRequestContext* context);
};

}  // namespace zorvcore
