#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::host {

// A window-label glob: matched against the whole label, case-sensitively; "*"
// stands for any run of characters, none included. No other wildcard exists, so
// the characters other glob dialects give a meaning ("?", "[", "]", "{", "}",
// "\") are refused rather than taken literally.
class LabelPattern {
public:
    static std::optional<LabelPattern> compile(std::string_view glob);

    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<std::string> pieces_;  // the literal runs between the stars
    bool leading_star_ = false, trailing_star_ = false;
};

}  // namespace qm::host
