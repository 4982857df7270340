// The second-factor state "code:seanceId:text" that clients send to continue
// a login: its three parts, a seance field that names no seance, and the
// states too short to read.
#include <gtest/gtest.h>

#include <string>

#include "errors/SecondFactorAuthException.h"
#include "errors/SecondFactorMessageMap.h"
#include "session/SecondFactorState.h"

namespace {

using namespace zorvcore;
using core::Guid;
using core::WString;

constexpr Guid kSeance = core::guid("0B5C9E7A-3D21-4F68-A4E0-91C7D2B6F358");
const std::string kSeanceText = core::to_string(kSeance).toUtf8();

// Only the first two colons separate, so the text keeps its own: "2:<seance>:ab:cd" gives "ab:cd".
// The code is the number at the start of its field: "13abc" gives 13, no digits give 0, and "-1"
// wraps to 0xFFFFFFFF. The seance may be written in capitals and in braces.
TEST(SecondFactorStateTest, StatesGiveCodeSeanceAndText) {
    struct Case {
        std::string state;
        std::uint32_t code;
        Guid seance;
        const char* text;
    } const cases[] = {
        {"2:" + kSeanceText + ":ab:cd", 2, kSeance, "ab:cd"},
        {"2:" + kSeanceText + ":", 2, kSeance, ""},
        {"2:" + kSeanceText + ":::", 2, kSeance, "::"},
        {"x:" + kSeanceText + ":z", 0, kSeance, "z"},  // no digits
        {"-1:" + kSeanceText + ":t", 0xFFFFFFFFu, kSeance, "t"},
        {"13abc:{" + core::to_string(kSeance).toUpper().toUtf8() + "}:t", 13, kSeance, "t"},
        // A seance field that is no UUID names no seance.
        {"x:y:z", 0, core::kNullGuid, "z"},
        {"2::code", 2, core::kNullGuid, "code"},
        {"2:" + kSeanceText.substr(1) + ":code", 2, core::kNullGuid, "code"},  // one digit short
        {"1:" + kSeanceText + "0:a:b", 1, core::kNullGuid, "a:b"},            // one digit over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // None of the three starting values is expected in any row, so each output has to be
        // written, also where the result is 0, the null seance or an empty text.
        std::uint32_t code = 0xDEAD;
        Guid seance = core::guid("11111111-2222-3333-4444-555555555555");
        WString text = u"unset";
        parseSecondFactorState(WString::fromUtf8(c.state), code, seance, text);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(seance, c.seance);
        EXPECT_EQ(text.toUtf8(), c.text);
    }
}

TEST(SecondFactorStateTest, FewerThanThreeFieldsRaiseTheWrongProtocolCodeAndFillNothing) {
    // The last state has a valid code and seance but no second colon, so it counts as two fields;
    // with the colon and nothing after it, the same state is accepted in the test above.
    for (const std::string& state : {std::string(), std::string("2"), std::string("2:xyz"), "2:" + kSeanceText}) {
        SCOPED_TRACE(state);
        std::uint32_t code = 0xDEAD;
        Guid seance = kSeance;
        WString text = u"unset";
        try {
            parseSecondFactorState(WString::fromUtf8(state), code, seance, text);
            ADD_FAILURE() << "nothing raised";
        } catch (const SecondFactorAuthException& e) {
            EXPECT_EQ(e.code, kSecondFactorWrongProtocol);
        }
        // The outputs keep their values, so the number of fields has to be checked before anything
        // is stored.
        EXPECT_EQ(code, 0xDEADu);
        EXPECT_EQ(seance, kSeance);
        EXPECT_EQ(text.toUtf8(), "unset");
    }
    EXPECT_EQ(secondFactorMessageKey(kSecondFactorWrongProtocol), "IDS_OID2_CLN_WRONG_PROTOCOL");
}

}  // namespace
