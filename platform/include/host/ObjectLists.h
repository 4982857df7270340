// The object lists of a form's context (lists of rows that a client shows
// page by page): the list operations, the records of the object-list
// resource and their serializer, the resolver its readers locate lists
// through, and the process's store of large search results.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "components/Kebo.h"
#include "components/Xml.h"
#include "core/Component.h"
#include "core/Strings.h"
#include "core/Value.h"
#include "host/Application.h"
#include "host/Desktop.h"
#include "host/Modules.h"

namespace host {

// How a list searches; the lists read it as they choose (the stand-in's
// lists keep it unread).
using SearchSettings = std::array<std::uint8_t, 16>;

// One entry a search found: its identifier (the list's row number) and the
// row it stands for.
struct FoundEntry {
    std::uint32_t id = 0;
    Guid row;
    bool operator==(const FoundEntry&) const = default;
};
using FoundEntries = std::vector<FoundEntry>;

using RowNumbers = std::vector<std::uint32_t>;

// A list of rows that can be sorted and searched. Row numbers are the rows'
// places in the list as it is sorted now, from 0.
struct IObjectList : core::IUnknown {
    static constexpr Guid iid = core::guid("D3CF88E8-C813-4AFD-B811-108507A59108");
    // Sorts the list in place by the fields (attribute names, each one may
    // end in " asc" or " desc"); the text gives the direction of the fields
    // that name none ("asc", "desc" or empty).
    virtual void sortRows(const std::vector<WString>& fields, const WString& text) = 0;
    // The numbers of the rows that hold the value; `first` stops at the first one.
    virtual RowNumbers findRows(const SearchSettings& settings, core::IValue* value, bool first) = 0;
    // The numbers of the rows of found entries, by their identifiers.
    virtual RowNumbers fetchFoundRows(const SearchSettings& settings, core::IValue* value,
                                      const std::vector<std::uint32_t>& entryIds) = 0;
    // Searches the rows for the value: the rows answered at once, and the
    // found entries whose rows are still to be fetched.
    virtual RowNumbers searchRows(const SearchSettings& settings, core::IValue* value, FoundEntries& entries) = 0;
};

// Turns the list name of a request record into the list object of the
// seance's form context (an IContextObject), or null when none.
struct IUObjectsResolver : core::IUnknown {
    static constexpr Guid iid = core::guid("0579B40A-F10A-422B-BE56-202D6240017A");
    virtual void resolve(core::ComPtr<core::IUnknown>& object, const NString& name) = 0;
};

// The request records of the object-list resource. Each begins with the
// list's name; the path walks from the named object down its children.
struct ObjectListFragmentRequest {
    NString listName;
    std::vector<std::uint32_t> path;
    std::vector<std::uint32_t> indexes;  // the row numbers the fragment sends
};
struct ObjectListSortRequest {
    NString listName;
    std::vector<std::uint32_t> path;
    std::vector<WString> fields;
    WString text;
    ComPtr<IContextObject> list;  // the named object, located by the reader; null when none
};
struct ObjectListFindRequest {
    NString listName;
    std::vector<std::uint32_t> path;
    SearchSettings settings{};
    Value value;
    ComPtr<IContextObject> list;
};
struct ObjectListSearchStartRequest : ObjectListFindRequest {
    Guid searchId;  // where the store keeps a large result
};
struct ObjectListSearchFetchRequest {
    Guid searchId;
    std::uint8_t discard = 0;
};

// The answers.
struct ObjectListFragment {
    ComPtr<core::IUnknown> object;  // the object the path reached; null when none
    std::vector<std::uint32_t> indexes;
};
struct ObjectListSearchAnswer {
    bool complete = false;
    RowNumbers rows;
};

// The records of the object-list resource (ICallSerializers::getObjectListSerializer).
// Readers raise the reader's or the data-object component's exception on a
// document of another shape; those given a resolver locate the record's list through it.
struct IObjectListSerializer : core::IUnknown {
    static constexpr Guid iid = core::guid("5E8B1C27-94D3-4A6F-B210-7C3D9E4A8F15");
    using Factory = IDataObjectFactory;
    using Reader = xml2::IXmlReader;
    using Writer = xml2::IXmlWriter;
    using Context = kebo::IKeboSerializationContext;
    virtual void readFragmentRequest(Factory* factory, Reader* reader, Context* context,
                                     ObjectListFragmentRequest& request, IUObjectsResolver* resolver) = 0;
    virtual void readSortRequest(Factory* factory, Reader* reader, Context* context, ObjectListSortRequest& request,
                                 IUObjectsResolver* resolver) = 0;
    virtual void writeFragment(Factory* factory, Writer* writer, Context* context, const ObjectListFragment& answer) = 0;
    virtual void writeSortAnswer(Factory* factory, Writer* writer, Context* context, IContextObject* list) = 0;
    virtual void readFindRequest(Factory* factory, Reader* reader, Context* context, ObjectListFindRequest& request,
                                 IUObjectsResolver* resolver) = 0;
    virtual void writeFindAnswer(Factory* factory, Writer* writer, Context* context, const RowNumbers& rows) = 0;
    virtual void readSearchStartRequest(Factory* factory, Reader* reader, Context* context,
                                        ObjectListSearchStartRequest& request, IUObjectsResolver* resolver) = 0;
    virtual void readSearchFetchRequest(Factory* factory, Reader* reader, Context* context,
                                        ObjectListSearchFetchRequest& request) = 0;
    virtual void writeSearchAnswer(Factory* factory, Writer* writer, Context* context,
                                   const ObjectListSearchAnswer& answer) = 0;
};

// The found entries of searches too large to answer at once (a process
// service), kept per seance under the search's identifier until fetched
// whole, discarded, dropped for age or count, or the seance ends.
struct ISearchResultStore : core::IUnknown {
    static constexpr Guid iid = core::guid("CB7D79B8-6CB0-4704-BB41-98A9579AF10D");
    // Keeps the entries, replacing what the seance kept under the identifier.
    virtual void put(const Guid& seanceId, const Guid& searchId, FoundEntries entries) = 0;
    // The next rows of the seance's search and whether they are its last;
    // false when the seance keeps no search of the identifier.
    virtual bool fetch(const Guid& seanceId, const ObjectListSearchFetchRequest& request,
                       ObjectListSearchAnswer& answer) = 0;
    // Drops the seance's search of the identifier, if it keeps one.
    virtual void discard(const Guid& seanceId, const ObjectListSearchFetchRequest& request) = 0;
    // Drops every search of a seance that has ended.
    virtual void forgetSeance(const Guid& seanceId) = 0;
};

}  // namespace host
