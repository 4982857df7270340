// What the desktop commands of a started client need of the platform: the
// platform's values of the settings lists (arrays and structures), the
// desktop description, the desktop's settings storage and the user-settings
// value service (both from the desktop service) and the SDC data block.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Component.h"
#include "core/Streams.h"
#include "core/Strings.h"
#include "core/Value.h"
#include "host/InfoBase.h"

namespace host {

// A value of the platform: empty, or an object value (a number or text
// core::IValue, binary data, an array, a structure).
class Value {
public:
    enum TypeCode : std::int32_t { kEmpty = 0, kSimple = 1, kArray = 2, kStructure = 3, kObject = 4 };

    Value() = default;
    explicit Value(ComPtr<core::IUnknown> object) : object_(std::move(object)) {}

    // kEmpty without an object; else by the interface the object answers.
    std::int32_t typeCode() const;
    bool isEmpty() const { return !object_; }
    core::IUnknown* object() const { return object_.get(); }
    template <class I>
    ComPtr<I> as() const {
        return core::query<I>(object_.get());
    }
    // The text of a text value (a core::IValue stored as "text"); false for any other value.
    bool getText(WString& text) const;
    // The number of a number value (a core::IValue stored as "number"); false for any other value.
    bool getNumeric(core::Numeric& number) const;
    void clear() { object_.reset(); }

private:
    ComPtr<core::IUnknown> object_;
};

// An array value: its items in order. A new one is made by class id.
struct IValueArray : core::IUnknown {
    static constexpr Guid iid = core::guid("BAB37B6B-D7F1-467B-B688-820042533D40");
    static constexpr Guid clsid = core::guid("6F6BFB47-5EE9-4E50-825B-1FE3B97E37C7");
    virtual std::uint32_t count() = 0;
    // The item at the index; the empty value beyond the end.
    virtual Value get(std::uint32_t index) = 0;
    virtual void add(const Value& item) = 0;
};

// A structure value: named properties in the order they were inserted;
// names compare without regard to case. A new one is made by class id.
struct IValueStructure : core::IUnknown {
    static constexpr Guid iid = core::guid("426B1973-601C-401B-9973-D6F39D02C651");
    static constexpr Guid clsid = core::guid("71DF9B05-557C-49AA-886B-40C71148FFB5");
    // Adds the property, or sets its value when the structure has it.
    virtual void insert(const WString& name, const Value& value) = 0;
    // The property's value; false when the structure has no such property.
    virtual bool property(const WString& name, Value& value) = 0;
    virtual std::uint32_t count() = 0;
    // The property at the index in insertion order; false beyond the end.
    virtual bool at(std::uint32_t index, WString& name, Value& value) = 0;
};

inline std::int32_t Value::typeCode() const {
    if (!object_) return kEmpty;
    if (as<IValueArray>()) return kArray;
    if (as<IValueStructure>()) return kStructure;
    if (as<core::IValue>()) return kSimple;
    return kObject;
}

inline bool Value::getText(WString& text) const {
    const auto simple = as<core::IValue>();
    const auto storable = as<core::IStorableValue>();
    if (!simple || !storable || storable->storageKind() != "text") return false;
    text = simple->getTextValue();
    return true;
}

inline bool Value::getNumeric(core::Numeric& number) const {
    const auto simple = as<core::IValue>();
    const auto storable = as<core::IStorableValue>();
    if (!simple || !storable || storable->storageKind() != "number") return false;
    number = simple->getNumber();
    return true;
}

// Texts of a multi-language string by language code.
using MultiLanguageTexts = std::map<WString, WString>;

// One entry of a desktop section (a form or command of the desktop).
struct DesktopEntry {
    MultiLanguageTexts name;  // the entry's name in every language
    std::int32_t value = 0;   // the storage's (the stand-in: non-zero when the entry is visible)
    bool hasWindowSettings = false;  // its window settings belong to the settings list
    WString title;                   // filled by the forms side on request
    std::int32_t trailingValue = 0;  // the storage's (the stand-in: the entry's place)
};

// The desktop description of a user, as the settings storage loads and
// saves it and the root serializer writes and reads it.
struct DesktopInfoRecord {
    std::int32_t desktopValue1 = 2;
    std::int32_t desktopValue2 = 2;
    std::vector<DesktopEntry> entries1;
    std::vector<DesktopEntry> entries2;
};

// The settings storage of desktops, attached to an infobase context: the
// desktop description of the attached seance's user.
struct IDesktopSettingsStorage : core::IUnknown {
    static constexpr Guid iid = core::guid("FEEAEC3B-248D-456A-B73D-72FBB356D2A9");
    // Binds the storage to the context's seance; the other operations need it.
    virtual void attach(IInfoBaseContext* context) = 0;
    // Fills the record: with applyUserSettings the user's saved desktop (the
    // configuration's when the user saved none), else the configuration's;
    // onlyVisible leaves out the hidden entries; fullInfo asks for the
    // entries' complete data.
    virtual void loadDesktop(DesktopInfoRecord& record, bool applyUserSettings, bool onlyVisible, bool fullInfo) = 0;
    // Keeps the record as the user's desktop.
    virtual void saveDesktop(const DesktopInfoRecord& record) = 0;
    // The entity tag of the settings list that the record's window settings
    // give a client kind; it changes when any of them changes.
    virtual WString computeDesktopTag(const DesktopInfoRecord& record, bool forWebClient) = 0;
};

// The user's setting values (window settings of forms) by object key.
struct IUserSettingsValueService : core::IUnknown {
    static constexpr Guid iid = core::guid("CDC676E8-EA79-496F-B4D0-3B7E0A5FB7A5");
    // Fills the "SettingValue" of each structure of the settings list (an
    // array value) from the value stored under its "ObjectKey"; it may
    // replace the list, and leaves it empty when there is nothing to give.
    virtual void loadSettingValues(Value& settingsList) = 0;
    // Stores the value under the object key; the empty value removes it.
    virtual void saveSettingValue(const WString& objectKey, const Value& value) = 0;
};

// The desktop service of the platform (a process service).
struct IDesktopService : core::IUnknown {
    static constexpr Guid iid = core::guid("727F1208-0659-422C-A44D-93F216F94608");
    // A new settings storage, not yet attached.
    virtual ComPtr<IDesktopSettingsStorage> getSettingsStorageService() = 0;
    // The user-settings value service of the context's seance (its user).
    virtual ComPtr<IUserSettingsValueService> getUserSettingsValueService(IInfoBaseContext* context) = 0;
};

// The SDC data block.
struct ISdcData : core::IUnknown {
    static constexpr Guid iid = core::guid("18CFD35D-2F55-4AB7-9158-3AEB2B80C6F6");
    // Writes the whole block at the stream's position.
    virtual void writeTo(core::IRandomAccessStream* stream) = 0;
};

// The SDC data service (a process service). It also keeps two entries of
// the connection an infobase opened in-process uses (the interfaces of an
// object of class kConnectionEntriesClsid, host/LocalInfoBase.h); null
// clears one.
struct ISdcDataService : core::IUnknown {
    static constexpr Guid iid = core::guid("26D4EE83-D02B-4F51-86E7-2CB43620002D");
    static constexpr std::uint32_t kFirstEntry = 0;
    static constexpr std::uint32_t kSecondEntry = 1;
    virtual ComPtr<ISdcData> getSdcData() = 0;
    virtual void setEntry(std::uint32_t entry, core::IUnknown* object) = 0;
};

}  // namespace host
