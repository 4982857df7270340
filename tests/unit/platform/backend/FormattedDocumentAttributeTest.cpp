// The formatted documents of form attributes in a configuration description:
// pictures named by path become their bytes, and what the reader refuses.
#include <nlohmann/json.hpp>

#include "ApplicationConfigurationReader.h"
#include "BackendFixture.h"
#include "DemoInfoBase.h"
#include "core/Base64.h"

namespace backend_test {
namespace {

using core::WString;

// A configuration with a list form of a catalog whose one attribute is `attribute`.
std::shared_ptr<const host::ApplicationConfiguration> parse(const std::string& attribute) {
    const std::string text = R"({"name": "Shop", "types": [
  {"id": "11111111-2222-4333-8444-555555555801", "kind": "catalog", "name": "Items", "presentation": {"en": "Items"},
   "attributes": ["Code"], "rows": []}],
 "forms": [{"id": "11111111-2222-4333-8444-555555555601", "name": "Items.Summary", "owner": "Items", "kind": "list", "title": {"en": "Summary"},
   "attributes": [)" + attribute + "]}]}";
    // Beside the demo's description, so that its pictures are found.
    return backend::parseApplicationConfiguration(text, (demoinfobase::directory() / "test.json").string());
}

TEST(FormattedDocumentAttribute, PicturesAreReadIntoTheDocument) {
    const auto configuration = parse(R"({"name": "S", "type": "FormattedDocument", "document": {"paragraphs": [
        {"runs": [{"text": "Hi"}]}, {"picture": "pictures/create.png"}]}})");
    const nlohmann::json document = nlohmann::json::parse(configuration->forms[0].attributes[0].document);
    std::ifstream file(demoinfobase::directory() / "pictures/create.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(document["paragraphs"][1]["picture"], core::encode_base64(bytes));
    EXPECT_EQ(document["paragraphs"][0]["runs"][0]["text"], "Hi");
}

TEST(FormattedDocumentAttribute, MalformedDocumentsAreRefused) {
    const struct {
        std::string attribute;
        const char* mentions;
    } cases[] = {
        {R"({"name": "S", "type": "String", "document": {}})", "has no such data"},
        {R"({"name": "S", "type": "FormattedDocument"})", "needs \"document\""},
        {R"({"name": "S", "type": "FormattedDocument", "document": {"paragraphs": [{"picture": "../x.png"}]}})",
         "without \"..\""},
        {R"({"name": "S", "type": "FormattedDocument", "document": {"paragraphs": [{"picture": "pictures/photo.jpg"}]}})",
         "is no .png file"},
    };
    for (const auto& c : cases) {
        WString text;
        EXPECT_EQ(codeRaised<backend::InfoBaseException>([&] { parse(c.attribute); }, &text), 7) << c.attribute;
        EXPECT_NE(text.find(WString::fromUtf8(c.mentions)), WString::npos) << text.toUtf8();
    }
}

}  // namespace
}  // namespace backend_test
