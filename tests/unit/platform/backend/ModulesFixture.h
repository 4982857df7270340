// An infobase whose configuration has common modules of every kind, in a
// host process with the platform's services, for the tests of modules.
#pragma once
#include <fstream>
#include <memory>
#include <vector>
#include <string>

#include "BackendFixture.h"
#include "HostProcess.h"
#include "TestObjects.h"
#include "core/Value.h"
#include "host/Modules.h"

namespace backend_test {

// Calc (server, called by the clients), Forms (client only), Both (client
// and server), Back (server only).
inline constexpr Guid kCalc = core::guid("11111111-2222-4333-8444-555555555501");
// These ids are written out a second time in modulesDescription(). Both places have to change
// together, or lookups by the constants find nothing.
inline constexpr Guid kForms = core::guid("11111111-2222-4333-8444-555555555502");
inline constexpr Guid kBoth = core::guid("11111111-2222-4333-8444-555555555503");
inline constexpr Guid kBack = core::guid("11111111-2222-4333-8444-555555555504");

// What a module leaves out matters as much as what it sets: Both and Back have no "server" key and
// still belong to the server, and methods without "export" are exported. The order of modules and
// methods is part of the expected results. The raw string needs its json delimiter because the
// text contains a bracket followed by a quote, as in "Upper(Text)", which would end a plain one
// early.
inline std::string modulesDescription() {
    return R"json({"name": "Shop", "versionCode": 1, "modules": [
  {"id": "11111111-2222-4333-8444-555555555501", "name": "Calc", "serverCall": true, "methods": [
    {"name": "Total", "directive": "AtServer", "parameters": [{"name": "Price"}, {"name": "Quantity", "default": "1"}],
     "body": "Price * Quantity"},
    {"name": "AddTax", "directive": "AtServer",
     "parameters": [{"name": "Amount"}, {"name": "Rate", "default": "20"}, {"name": "Tax", "byReference": true},
                    {"name": "Note", "byReference": true}],
     "assign": {"Tax": "Amount * Rate / 100", "Note": "\"tax \" + Tax"}, "body": "Amount + Tax"},
    {"name": "Touch", "parameters": [{"name": "Counter", "byReference": true}], "assign": {"Counter": "Counter + 1"}},
    {"name": "OnClient", "directive": "AtClient", "body": "1"},
    {"name": "Hidden", "export": false, "body": "2"}
  ]},
  {"id": "11111111-2222-4333-8444-555555555502", "name": "Forms", "client": true, "server": false, "methods": [
    {"name": "Title", "directive": "AtClient", "parameters": [{"name": "Text"}], "body": "Upper(Text)"},
    {"name": "Check", "directive": "AtServer", "body": "0"},
    {"name": "Plain", "body": "3"}
  ]},
  {"id": "11111111-2222-4333-8444-555555555503", "name": "Both", "client": true, "methods": [
    {"name": "Twice", "parameters": [{"name": "X"}], "body": "X * 2"}
  ]},
  {"id": "11111111-2222-4333-8444-555555555504", "name": "Back", "methods": [
    {"name": "Secret", "body": "\"s\""}
  ]}
]})json";
}

class ModulesTest : public ::testing::Test {
protected:
    // Runs before the test body, so the services are registered by the time a test asks the
    // process for them.
    ModulesTest() { process.registerPlatformServices(); }

    ComPtr<FileInfoBaseConnection> open(const std::string& text = modulesDescription()) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the infobase is opened. A second call writes the same file again and
        // opens the same directory, which gives another connection to the same infobase.
        std::ofstream(directory.path() / "configuration.json") << text;
        return FileInfoBaseConnection::create(FileInfoBase::open(directory.string()));
    }
    // A connection to another infobase, of the description.
    ComPtr<FileInfoBaseConnection> openOther(const std::string& text) {
        // The vector holds pointers, so this reference stays valid when it grows, and the
        // directory lives as long as the fixture, beyond the connection returned.
        const TemporaryDirectory& other = *others.emplace_back(std::make_unique<TemporaryDirectory>());
        std::ofstream(other.path() / "configuration.json") << text;
        return FileInfoBaseConnection::create(FileInfoBase::open(other.string()));
    }

    host::HostProcess process;
    // Holds the address of process, so it has to be declared after it: members are destroyed in
    // reverse order, and this one goes first.
    zorvtest::ScopedProcess current{&process};
    TemporaryDirectory directory;
    std::vector<std::unique_ptr<TemporaryDirectory>> others;
};

inline host::Value numberValue(std::int64_t n) { return host::Value(core::create_number_value(core::Numeric(n))); }
inline host::Value textValue(const char16_t* text) { return host::Value(core::create_text_value(text)); }
// "n:<number>", "t:<text>" or "empty".
inline std::string shown(const host::Value& value) {
    // The order of the questions decides the answer: emptiness first, then text, and whatever else
    // offers IValue is shown as a number. A value without that interface gives "object". For
    // example, textValue(u"a") is shown as "t:a".
    if (value.isEmpty()) return "empty";
    core::WString text;
    if (value.getText(text)) return "t:" + text.toUtf8();
    const auto simple = value.as<core::IValue>();
    return simple ? "n:" + simple->getNumber().toString() : "object";
}

}  // namespace backend_test
