/*
 * Exposes the chart commands as a server class driven by a command table. Each row of kCommands
 * ties POST and a command name to a member method, and that method passes the request context
 * unchanged to the ChartCommands function of the same name. The class declares no data of its own,
 * so the work of a command lies entirely behind those functions.
 */
#include "servers/chart/PontrelChartServerImpl.h"

#include "module/ClassRecord.h"
#include "module/ObjectCreators.h"
#include "module/ServerClassIds.h"
#include "servers/chart/ChartCommands.h"

namespace zorvcore {

ZORV_CLASS_RECORD(chartServer, &CLSID_PontrelChartServerImpl, &createNotAggregatable<PontrelChartServerImpl>,
                  core::kClassKindUncounted)

const PontrelChartServerImpl::Entry PontrelChartServerImpl::kCommands[] = {
    {host::kMethodPost, 0, u"chartImg", &PontrelChartServerImpl::chartImg},
    {host::kMethodPost, 0, u"flowchartImg", &PontrelChartServerImpl::flowchartImg},
    {host::kMethodPost, 0, u"ganttChartImg", &PontrelChartServerImpl::ganttChartImg},
    {host::kMethodPost, 0, u"ganttChartImgValue", &PontrelChartServerImpl::ganttChartImgValue},
    {host::kMethodPost, 0, u"dendrogramImg", &PontrelChartServerImpl::dendrogramImg},
    {host::kMethodPost, 0, u"geoSchemeImg", &PontrelChartServerImpl::geoSchemeImg},
    {0, 0, nullptr, nullptr},
};

// Hands the table to the base class. The row of zeros and null pointers stands last, so a new
// command's row belongs above it.
PontrelChartServerImpl::PontrelChartServerImpl() : CommandTableServer(kCommands) {}

// These forwarders exist because the table holds pointers to member functions, while the
// ChartCommands functions are static and cannot be entered there directly.
void PontrelChartServerImpl::chartImg(zorv::IRequestContext* context) { ChartCommands::chartImg(context); }
void PontrelChartServerImpl::flowchartImg(zorv::IRequestContext* context) { ChartCommands::flowchartImg(context); }
void PontrelChartServerImpl::ganttChartImg(zorv::IRequestContext* context) { ChartCommands::ganttChartImg(context); }
void PontrelChartServerImpl::ganttChartImgValue(zorv::IRequestContext* context) {
    ChartCommands::ganttChartImgValue(context);
}
void PontrelChartServerImpl::dendrogramImg(zorv::IRequestContext* context) { ChartCommands::dendrogramImg(context); }
void PontrelChartServerImpl::geoSchemeImg(zorv::IRequestContext* context) { ChartCommands::geoSchemeImg(context); }

}  // namespace zorvcore
