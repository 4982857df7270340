/*
 * Gathers the start-up record from the command-interface object and reads the settings text that
 * belongs to a set of options. The start point leads the filling: it selects the start handler,
 * shapes the options for both groups of fragments and supplies the first picture. The first
 * fragments must be fetched before the pictures, because their items are what the remaining
 * pictures are made from.
 */
#include "servers/cmi/CmiStartUpData.h"

#include "module/ZorvModule.h"
#include "servers/cmi/CmiRequest.h"

namespace zorvcore {

namespace {

// A fragment kind whose items are navigation points.
constexpr std::uint32_t kNavigationFragment = 4;

// The point's text and the presentation that temporary storage keeps for it.
host::PictureRef pictureOf(host::ICommandInterface& commandInterface, host::ITempStorageService& storage,
                           const host::NavigationPointRef& point) {
    host::PictureRef picture{point, {}, {}, {}};
    commandInterface.getPointText(picture.text, point, true);
    host::AddressPresentation presentation;
    // The point's text doubles as the storage key. A miss resets the record, so both presentations
    // are the default ones and not leftovers of the lookup.
    if (!storage.lookupPresentation(picture.text, presentation)) presentation = host::AddressPresentation{};
    picture.presentation1 = presentation.first;
    picture.presentation2 = presentation.second;
    return picture;
}

}  // namespace

core::ComPtr<host::ICmiStartDataService> getCmiStartDataService() {
    auto service = core::createObject<host::ICmiStartDataService>(host::ICmiStartDataService::clsid);
    if (!service) throwAssertionFailure("startDataService != nullptr");
    return service;
}

void fillCmiStartUpData(host::ICommandInterface* commandInterface, host::ClientCmiStartUpData& data,
                        std::uint8_t startFlag) {
    if (!commandInterface) return;
    host::NavigationPointRef start;
    commandInterface->getStartPoint(start);
    host::CompositeID startHandler;
    // The handler is looked up by the section of the start point; the other parts of the composite
    // identifier stay as constructed.
    startHandler.objectId = start.section;
    commandInterface->findHandlerById(startHandler, data.startHandler);

    {
        host::CmiOptions options;
        auto service = getCmiStartDataService();
        service->fillOptions(options, start, CmiRequest::interfaceVariant());
        // Set after fillOptions, so the service cannot overwrite the caller's flag.
        options.startFlag = startFlag;
        commandInterface->getFragmentsForOptions(options, data.firstFragments, data.firstCount);
    }

    auto* storage = core::queryService<host::ITempStorageService>();
    if (!storage) throwAssertionFailure("tempStorageService != nullptr");
    // The start point's picture is pushed first, ahead of those of the fragment items.
    data.pictures.push_back(pictureOf(*commandInterface, *storage, start));
    for (const auto& fragment : data.firstFragments) {
        // Null fragments and other kinds add no pictures. With a null fragment, one of kind 4
        // holding two items and one of kind 1, the list ends with three pictures: the start
        // point's and two more. Repeated items are not merged.
        if (!fragment || fragment->getKind() != kNavigationFragment) continue;
        for (const core::Guid& item : fragment->getItems()) {
            host::NavigationPointRef point;
            point.section = item;
            point.item.objectId = item;
            data.pictures.push_back(pictureOf(*commandInterface, *storage, point));
        }
    }

    {
        // A fresh options record, so neither the first options nor the start flag carries over
        // into the second fragments.
        host::CmiOptions options;
        auto service = getCmiStartDataService();
        service->fillSecondaryOptions(options, start);
        commandInterface->getFragmentsForOptions(options, data.secondFragments, data.secondCount);
    }

    commandInterface->listShortcuts(data.shortcuts);
}

core::WString getCmiSettingsText(host::IInfoBaseContext* infoBase, const host::CmiOptions& options) {
    core::WString text;
    auto settings = core::query<host::ICmiSettings>(CmiRequest::commandInterface(infoBase).get());
    if (settings) settings->getSettingsText(text, options);
    return text;
}

}  // namespace zorvcore
