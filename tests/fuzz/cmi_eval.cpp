// Client expressions of the command interface: the evaluation context of
// the evaluation service over the back end's evaluator. An expression
// either gives a value or raises core::Exception.
// Input: the expression (UTF-8).
#include "CmiServices.h"
#include "FuzzSupport.h"
#include "PlatformServices.h"
#include "host/CommandInterface.h"

using namespace zorvfuzz;

namespace {

core::ComPtr<host::ICmiEvaluationContext> evaluationContext() {
    process().loadComponent("BackendComponent");
    const auto service = core::createObject<host::ICmiEvalService>(host::ICmiEvalService::clsid);
    ZORV_FUZZ_CHECK(service);
    core::ComPtr<host::ICmiEvaluatorFactory> factory;
    service->createEvaluationContext(factory, {}, {}, false, false, true, nullptr);
    ZORV_FUZZ_CHECK(factory);
    return factory->createEvaluator({});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const core::ComPtr<host::ICmiEvaluationContext> context = evaluationContext();
    if (size > 8192) return 0;
    host::Value value;
    std::vector<core::ComPtr<core::IUnknown>> objects;
    try {
        context->evaluate(utf8(bytesOf(data, size)), value, objects);
    } catch (const core::Exception&) {
        ZORV_FUZZ_CHECK(value.isEmpty());
    }
    return 0;
}
