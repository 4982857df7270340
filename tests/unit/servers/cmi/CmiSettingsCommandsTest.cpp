// The command-interface settings: loaded into the record the serializer
// read, saved under the identifier the settings answer.
#include <gtest/gtest.h>

#include "CmiServerFixture.h"

namespace zorvtest {
namespace {

class CmiSettingsCommandsTest : public CmiServerFixture {};

// "main" comes from the reader and "loaded" from the settings, so finding both in the body shows
// that one record went through reading, loading and writing.
TEST_F(CmiSettingsCommandsTest, LoadSettingsAnswersTheRecordTheSettingsFilled) {
    const Answer answer = request("POST", "?cmd=loadSettings");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_NE(answer.body.find("text=\"loaded main\""), std::string::npos) << answer.body;
    EXPECT_EQ(log, (CmiLog{"readLoadSettingsParams", "loadSettings main", "writeSettingsResult"}));
}

TEST_F(CmiSettingsCommandsTest, SaveSettingsAnswersTheStoredIdentifier) {
    const Answer answer = request("POST", "?cmd=saveSettings");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    EXPECT_NE(answer.body.find(core::to_string(commandInterface.storedId).toUtf8()), std::string::npos) << answer.body;
    // The log has no writer entry: the identifier reaches the answer without the serializer.
    EXPECT_EQ(log, (CmiLog{"readSaveSettingsParams", "saveSettings main layout"}));
}

// Two ways to have no settings lead to the same answers: the context has no object, or the object
// refuses the settings interface. The second round must put the object back, because the first one
// reset it.
TEST_F(CmiSettingsCommandsTest, WithoutSettingsTheRecordIsAnsweredAsReadAndTheNullUuidNamesNothingStored) {
    for (bool withObject : {false, true}) {
        SCOPED_TRACE(withObject ? "an object without settings" : "no object");
        log.clear();
        if (!withObject) context.commandInterface.reset();
        commandInterface.withSettings = false;
        if (withObject)
            context.commandInterface = ComPtr<core::IUnknown>(static_cast<host::ICommandInterface*>(&commandInterface));

        const Answer loaded = request("POST", "?cmd=loadSettings");
        EXPECT_EQ(loaded.status, 200u);
        // The reader sets a key but no text, and nothing loaded one, so the text stays empty.
        EXPECT_NE(loaded.body.find("text=\"\""), std::string::npos) << loaded.body;
        const Answer saved = request("POST", "?cmd=saveSettings");
        EXPECT_EQ(saved.status, 200u);
        EXPECT_NE(saved.body.find(core::to_string(core::kNullGuid).toUtf8()), std::string::npos) << saved.body;
        // Both records are still read, but neither loadSettings nor saveSettings appears.
        EXPECT_EQ(log, (CmiLog{"readLoadSettingsParams", "writeSettingsResult", "readSaveSettingsParams"}));
    }
}

TEST_F(CmiSettingsCommandsTest, WithoutTheSerializerTheAnswerNamesIt) {
    targets->serializers.commandInterface = nullptr;
    const Answer answer = request("POST", "?cmd=loadSettings");
    EXPECT_EQ(answer.status, 500u);
    EXPECT_NE(answer.body.find("commandInterfaceSerializer"), std::string::npos) << answer.body;
    // The request fails before any double is called, so not even the record is read.
    EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace zorvtest
