// UI text: rich-text links (parsing, clicks by index, target and pointer) and registration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIComponents.h"
#include "tests/support/EngineFixture.h"

namespace {

using namespace Engine;
using ::testing::ElementsAre;

// Checks how a text splits its raw markup into shown text and links, and how clicks pass a link's
// target to listeners. MakeText builds a text whose listener writes to clicked, so the tests
// compare that list with the targets they expect. The last test sends the same markup through a
// scene file and back.
class TextTest : public Nexil::Testing::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterUIComponents();
    }
    Text& MakeText(const std::string& text) {
        Text& t = SceneObject::Create("Text").AddComponent<Text>();
        t.SetText(text);
        // All texts of a test share this list, so making another text discards the clicks recorded
        // so far.
        clicked.clear();
        t.onLinkClick.AddListener([this](const std::string& target) { clicked.push_back(target); });
        return t;
    }
    std::vector<std::string> clicked;
};

// One row of the parser table. The start and length of a link are counted in bytes of the shown
// text, not of the raw text.
struct LinkCase {
    const char* text;
    const char* shown;
    std::vector<TextLink> links;
};

TEST_F(TextTest, LinksAreParsedOutOfTheShownText) {
    // "Read the " is 9 bytes long, so "policy" starts at 9 with length 6. In the second link row
    // "1 and " puts the second link at 6. Quotes around the target may be double, single or left
    // out. The Chinese characters take 3 bytes each in UTF-8, so two of them before the link give
    // start 6, and two inside it give length 6. A link without content is kept with length 0, and
    // the next one starts at the same place.
    const LinkCase cases[] = {
        {"no links", "no links", {}},
        {R"(Read the <link="https://a.example/p">policy</link>.)",
         "Read the policy.",
         {{"https://a.example/p", 9, 6}}},
        {"<link='x'>1</link> and <link=y>22</link>", "1 and 22", {{"x", 0, 1}, {"y", 6, 2}}},
        {R"(<link="">empty</link>)", "empty", {{"", 0, 5}}},
        {R"(中文<link="t">条款</link>)", "中文条款", {{"t", 6, 6}}},
        // Tags that do not form a whole link are shown as written.
        {R"(<link="a">never closed)", R"(<link="a">never closed)", {}},
        {R"(<link="a>x</link>)", R"(<link="a>x</link>)", {}},
        {R"(a <link=)", R"(a <link=)", {}},
        {R"(<link="a"></link><link="b">b</link>)", "b", {{"a", 0, 0}, {"b", 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Text& t = MakeText(c.text);
        EXPECT_EQ(t.text(), c.text);
        EXPECT_EQ(t.shownText(), c.shown);
        // An ASSERT, because the loop below indexes the parsed links by the expected count.
        ASSERT_EQ(t.links().size(), c.links.size());
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            EXPECT_EQ(t.links()[i].target, c.links[i].target);
            EXPECT_EQ(t.links()[i].start, c.links[i].start);
            EXPECT_EQ(t.links()[i].length, c.links[i].length);
        }
    }

    Text& plain = MakeText(R"(<link="a">x</link>)");
    // The raw text is kept, so the links vanish while rich text is off and come back once it is on
    // again.
    plain.SetRichText(false);
    EXPECT_EQ(plain.shownText(), R"(<link="a">x</link>)");
    EXPECT_TRUE(plain.links().empty());
    plain.SetRichText(true);
    EXPECT_EQ(plain.links().size(), 1u);
}

TEST_F(TextTest, ClicksRaiseTheLinkTarget) {
    Text& t = MakeText(R"(<link="first">1</link> <link="second">2</link>)");
    // The explicit size_t selects the overload by index instead of the one by target. Index 1 is
    // the second link.
    EXPECT_TRUE(t.ClickLink(std::size_t{1}));
    EXPECT_TRUE(t.ClickLink("first"));
    EXPECT_FALSE(t.ClickLink(std::size_t{2}));
    EXPECT_FALSE(t.ClickLink("third"));
    t.OnPointerClick({});  // the first link
    EXPECT_THAT(clicked, ElementsAre("second", "first", "first"));

    // A listener may replace the text while it is being clicked.
    t.onLinkClick.AddListener([&t](const std::string&) { t.SetText("gone"); });
    // The recording listener was added first and notes "second" before the new one replaces the
    // text, and with it the links, in the middle of the call.
    EXPECT_TRUE(t.ClickLink("second"));
    EXPECT_THAT(clicked, ElementsAre("second", "first", "first", "second"));
    t.OnPointerClick({});  // no links any more
    EXPECT_EQ(clicked.size(), 4u);

    // Inactive or disabled texts ignore pointer clicks; drivers can still click links.
    Text& hidden = MakeText(R"(<link="h">h</link>)");
    // Inactive and disabled are tried one at a time: the object is switched on again before the
    // component is disabled.
    hidden.sceneObject().SetActive(false);
    hidden.OnPointerClick({});
    hidden.sceneObject().SetActive(true);
    hidden.SetEnabled(false);
    hidden.OnPointerClick({});
    EXPECT_TRUE(clicked.empty());
    // The component is still disabled here, so clicking a link directly does not depend on that
    // state.
    EXPECT_TRUE(hidden.ClickLink("h"));
    EXPECT_THAT(clicked, ElementsAre("h"));
}

TEST_F(TextTest, SceneFilesSetTheTextAndItsLinks) {
    auto roots = SceneFile::LoadFromText(R"({"objects": [{"name": "Terms", "components": [
        {"type": "Engine.Text", "fields": {"text": "<link=\"u\">terms</link>",
                                            "color": [1, 0, 0], "fontSize": 28}}]}]})",
                                         "text.json");
    const Text& t = *roots[0]->GetComponent<Text>();
    EXPECT_EQ(t.shownText(), "terms");
    ASSERT_EQ(t.links().size(), 1u);
    EXPECT_EQ(t.links()[0].target, "u");
    // The file gives three numbers, and alpha becomes 1.
    EXPECT_EQ(t.color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(t.fontSize, 28);
    // The markup itself is written, quotes included, so the link can be parsed again after
    // loading.
    auto again = SceneFile::LoadFromText(SceneFile::Write({roots[0]}), "again.json");
    EXPECT_EQ(again[0]->GetComponent<Text>()->links().size(), 1u);
}

}  // namespace
