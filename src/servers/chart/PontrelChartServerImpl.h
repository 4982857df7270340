// The resource `chart`: the pictures of the chart-like elements of a form
// (charts, graphical schemes, Gantt charts, dendrograms, geographical
// schemes) drawn on the server, with their interaction data (POST only).
#pragma once
#include "answers/CommandTableServer.h"

namespace zorvcore {

class PontrelChartServerImpl : public CommandTableServer<PontrelChartServerImpl> {
public:
    PontrelChartServerImpl();
    static const Entry kCommands[];

    void chartImg(zorv::IRequestContext* context);
    void flowchartImg(zorv::IRequestContext* context);
    void ganttChartImg(zorv::IRequestContext* context);
    void ganttChartImgValue(zorv::IRequestContext* context);
    void dendrogramImg(zorv::IRequestContext* context);
    void geoSchemeImg(zorv::IRequestContext* context);
};

}  // namespace zorvcore
