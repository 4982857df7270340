// The reader of the reuse header of published services, as the host process
// creates it by class id: the header's parts, the publication's defaults,
// refused texts and the key that stands for the header.
#include <gtest/gtest.h>

#include "HostProcess.h"
#include "core/Exception.h"
#include "host/SeancePool.h"

namespace {

using core::ComPtr;
using core::WString;
using host::SeanceReuseSettings;

class ReuseSettingsTest : public ::testing::Test {
protected:
    ReuseSettingsTest() { process.registerPlatformServices(); }
    ComPtr<host::ISeanceReuseSettings> create() {
        auto settings = process.createObject<host::ISeanceReuseSettings>(host::ISeanceReuseSettings::clsid);
        EXPECT_NE(settings, nullptr);
        return settings;
    }
    static WString keyOf(host::ISeanceReuseSettings& settings) {
        WString key;
        settings.getKey(key);
        return key;
    }
    host::HostProcess process;
};

TEST_F(ReuseSettingsTest, PartsOfTheHeaderAndTheDefaultsOfTheRest) {
    struct Case {
        std::u16string_view header;
        SeanceReuseSettings expected;
        std::u16string_view key;
    } cases[] = {
        {u"", {0, 20, 5, 10}, u"mode=0;lifetime=20;poolSize=5;poolTimeout=10"},
        {u"mode=2", {2, 20, 5, 10}, u"mode=2;lifetime=20;poolSize=5;poolTimeout=10"},
        {u" MODE = 3 ; lifetime=60;poolsize=8 ;POOLTIMEOUT=0;", {3, 60, 8, 0},
         u"mode=3;lifetime=60;poolSize=8;poolTimeout=0"},
        {u"poolTimeout=1;mode=1", {1, 20, 5, 1}, u"mode=1;lifetime=20;poolSize=5;poolTimeout=1"},
        {u"lifetime=18446744073709551615", {0, 18446744073709551615ull, 5, 10},
         u"mode=0;lifetime=18446744073709551615;poolSize=5;poolTimeout=10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.header).toUtf8());
        auto settings = create();
        settings->parse(WString(c.header));
        EXPECT_EQ(settings->getSettings(), c.expected);
        EXPECT_EQ(keyOf(*settings), WString(c.key));
    }
}

TEST_F(ReuseSettingsTest, MalformedHeadersAreRefusedAndChangeNothing) {
    const std::u16string_view refused[] = {
        u"mode=4", u"mode", u"mode=", u"mode=x", u"mode=-1", u"color=1", u"mode=1;MODE=2",
        u"lifetime=18446744073709551616", u"lifetime=1e3", u"poolSize=0x10"};
    for (const std::u16string_view header : refused) {
        SCOPED_TRACE(WString(header).toUtf8());
        auto settings = create();
        settings->parse(u"mode=2;lifetime=7");
        EXPECT_THROW(settings->parse(WString(header)), core::Exception);
        EXPECT_EQ(settings->getSettings(), (SeanceReuseSettings{2, 7, 5, 10}));
        EXPECT_EQ(keyOf(*settings), u"mode=2;lifetime=7;poolSize=5;poolTimeout=10");
    }
    EXPECT_THROW(create()->parse(WString(2000, u'a')), core::Exception);
}

// What the owner of a service stores later changes the settings, not the key:
// the start and the end of a request find the same pool.
TEST_F(ReuseSettingsTest, StoredSettingsLeaveTheKeyOfTheHeader) {
    auto settings = create();
    settings->parse(u"mode=3");
    settings->setSettings({2, 90, 3, 1});
    EXPECT_EQ(settings->getSettings(), (SeanceReuseSettings{2, 90, 3, 1}));
    EXPECT_EQ(keyOf(*settings), u"mode=3;lifetime=20;poolSize=5;poolTimeout=10");
}

}  // namespace
