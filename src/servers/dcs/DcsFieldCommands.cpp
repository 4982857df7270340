/*
 * Describes each field command of the report settings editor as a small type and runs it through
 * the shared call-target template. A type names the serializer method that reads the query, the
 * target method that does the work, the serializer method that writes the result, and the options
 * with the command's name. The public methods only start the matching type. The record read is a
 * DcsQuery throughout, so commands differ in which parts of it their reader and target method use.
 */
#include "servers/dcs/DcsFieldCommands.h"

#include "servers/dcs/DcsCommand.h"

namespace zorvcore {

namespace {

// Passing the struct to its own base lets the template find these members at compile time;
// Serializer, Target and Options are names it inherits from there.
struct ChildFields : DcsCommand<ChildFields, host::DcsFieldList> {
    static constexpr auto read = &Serializer::readGetChildFields;
    static constexpr auto call = &Target::getChildFields;
    static constexpr auto write = &Serializer::writeFieldList;
    static constexpr Options options = dcsOptions<Options>(u"getChildFields");
};

// The result is a single field, so it has its own writer and not the list writer of its
// neighbours.
struct FieldInfo : DcsCommand<FieldInfo, host::DcsField> {
    static constexpr auto read = &Serializer::readGetFieldInfo;
    static constexpr auto call = &Target::getFieldInfo;
    static constexpr auto write = &Serializer::writeGetFieldInfo;
    static constexpr Options options = dcsOptions<Options>(u"getFieldInfo");
};

// The same list of fields as the child fields, written alike.
struct FieldInfos : DcsCommand<FieldInfos, host::DcsFieldList> {
    static constexpr auto read = &Serializer::readGetFieldInfos;
    static constexpr auto call = &Target::getFieldInfos;
    static constexpr auto write = &Serializer::writeFieldList;
    static constexpr Options options = dcsOptions<Options>(u"getFieldInfos");
};

struct CompareKinds : DcsCommand<CompareKinds, host::DcsCompareKinds> {
    static constexpr auto read = &Serializer::readGetAvailableCompareKinds;
    static constexpr auto call = &Target::getAvailableCompareKinds;
    static constexpr auto write = &Serializer::writeGetAvailableCompareKinds;
    static constexpr Options options = dcsOptions<Options>(u"getAvailableCompareKinds");
};

// Shares its reader and writer with the presentation variant below; only the target method and the
// command name differ, so a change to the shared format affects both.
struct UserFieldsByExpressions : DcsCommand<UserFieldsByExpressions, host::DcsUserFieldList> {
    static constexpr auto read = &Serializer::readGetUserFieldInfos;
    static constexpr auto call = &Target::getUserFieldInfosByExpressions;
    static constexpr auto write = &Serializer::writeGetUserFieldInfos;
    static constexpr Options options = dcsOptions<Options>(u"getUserFieldInfosByExpressions");
};

// The name given to the options must stay distinct from the one above, since it is what tells the
// two apart in the call description.
struct UserFieldsByPresentations : DcsCommand<UserFieldsByPresentations, host::DcsUserFieldList> {
    static constexpr auto read = &Serializer::readGetUserFieldInfos;
    static constexpr auto call = &Target::getUserFieldInfosByPresentationExpressions;
    static constexpr auto write = &Serializer::writeGetUserFieldInfos;
    static constexpr Options options = dcsOptions<Options>(u"getUserFieldInfosByPresentationExpressions");
};

}  // namespace

void DcsFieldCommands::getChildFields(zorv::IRequestContext* context) { ChildFields::run(context); }
void DcsFieldCommands::getFieldInfo(zorv::IRequestContext* context) { FieldInfo::run(context); }
void DcsFieldCommands::getFieldInfos(zorv::IRequestContext* context) { FieldInfos::run(context); }
void DcsFieldCommands::getAvailableCompareKinds(zorv::IRequestContext* context) { CompareKinds::run(context); }
void DcsFieldCommands::getUserFieldInfosByExpressions(zorv::IRequestContext* context) {
    UserFieldsByExpressions::run(context);
}
void DcsFieldCommands::getUserFieldInfosByPresentationExpressions(zorv::IRequestContext* context) {
    UserFieldsByPresentations::run(context);
}

}  // namespace zorvcore
