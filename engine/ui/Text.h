#pragma once
// Text: a UI text with a colour, a font size and rich-text links. With richText on, every
// <link="target">shown</link> (quotes optional, ' or ") becomes a link: the tags are removed
// from the shown text and the link keeps its target and the byte range of its shown part.
// A click on the object clicks its first link; headless drivers click links by index or target.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/PointerEvents.h"
#include "engine/ui/UIEvent.h"

namespace Engine {

struct TextLink {
    std::string target;
    std::size_t start = 0;   // in shownText(), bytes
    std::size_t length = 0;  // bytes
};

class Text : public Component, public IPointerClickHandler {
  public:
    Color color{0.196f, 0.196f, 0.196f, 1.0f};
    int fontSize = 14;

    const std::string& text() const { return text_; }
    void SetText(std::string text);
    bool richText() const { return richText_; }
    void SetRichText(bool richText);
    // The text without link tags.
    const std::string& shownText() const { return shown_; }
    const std::vector<TextLink>& links() const { return links_; }

    // Raised with the clicked link's target.
    UIEvent<const std::string&> onLinkClick{this};

    // False when there is no such link.
    bool ClickLink(std::size_t index);
    bool ClickLink(std::string_view target);

    void OnPointerClick(const PointerEventData& eventData) override;

  private:
    void Parse();

    std::string text_;
    bool richText_ = true;
    std::string shown_;
    std::vector<TextLink> links_;
};

}  // namespace Engine
