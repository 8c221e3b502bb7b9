#include "engine/ui/Text.h"

namespace Engine {

namespace {

constexpr std::string_view kOpen = "<link=";
constexpr std::string_view kClose = "</link>";

// Reads the target of an opening tag starting at `pos` (just after "<link="); gives the
// position after its '>' or npos when the tag is malformed.
std::size_t ReadTarget(const std::string& s, std::size_t pos, std::string& target) {
    if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
        const char quote = s[pos];
        const std::size_t end = s.find(quote, pos + 1);
        if (end == std::string::npos || end + 1 >= s.size() || s[end + 1] != '>')
            return std::string::npos;
        target = s.substr(pos + 1, end - pos - 1);
        return end + 2;
    }
    const std::size_t end = s.find('>', pos);
    if (end == std::string::npos)
        return std::string::npos;
    target = s.substr(pos, end - pos);
    return end + 1;
}

}  // namespace

void Text::SetText(std::string text) {
    text_ = std::move(text);
    Parse();
}

void Text::SetRichText(bool richText) {
    richText_ = richText;
    Parse();
}

void Text::Parse() {
    links_.clear();
    if (!richText_) {
        shown_ = text_;
        return;
    }
    shown_.clear();
    std::size_t pos = 0;
    while (pos < text_.size()) {
        const std::size_t open = text_.find(kOpen, pos);
        if (open == std::string::npos)
            break;
        std::string target;
        const std::size_t body = ReadTarget(text_, open + kOpen.size(), target);
        const std::size_t close = body == std::string::npos ? body : text_.find(kClose, body);
        // A tag that does not form a whole link stays as written.
        if (close == std::string::npos) {
            shown_.append(text_, pos, open + kOpen.size() - pos);
            pos = open + kOpen.size();
            continue;
        }
        shown_.append(text_, pos, open - pos);
        links_.push_back({std::move(target), shown_.size(), close - body});
        shown_.append(text_, body, close - body);
        pos = close + kClose.size();
    }
    if (pos < text_.size())
        shown_.append(text_, pos, std::string::npos);
}

bool Text::ClickLink(std::size_t index) {
    if (index >= links_.size())
        return false;
    // A copy: a listener may change the text and with it the link list.
    const std::string target = links_[index].target;
    onLinkClick.Invoke(target);
    return true;
}

bool Text::ClickLink(std::string_view target) {
    for (std::size_t i = 0; i < links_.size(); ++i)
        if (links_[i].target == target)
            return ClickLink(i);
    return false;
}

void Text::OnPointerClick(const PointerEventData&) {
    if (isActiveAndEnabled() && !links_.empty())
        ClickLink(std::size_t{0});
}

}  // namespace Engine
