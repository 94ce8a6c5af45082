/*
 * Matches window labels against globs in which only the star is special. compile cuts the glob
 * into the literal runs between stars and notes whether it starts or ends with one; matches then
 * walks the label from left to right, with pos marking the end of what is already used.
 */
#include "host/label_pattern.hpp"

namespace qm::host {

std::optional<LabelPattern> LabelPattern::compile(std::string_view glob) {
    if (glob.empty() || glob.find_first_of("?[]{}\\") != std::string_view::npos) return std::nullopt;
    LabelPattern p;
    p.text_ = std::string(glob);
    p.leading_star_ = glob.front() == '*';
    p.trailing_star_ = glob.back() == '*';
    std::size_t start = 0;
    while (start <= glob.size()) {
        std::size_t star = glob.find('*', start);
        std::string_view piece = glob.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start);
        // Empty runs are skipped, so "a**b" acts like "a*b". "term-*" gives the one run "term-"
        // with only trailing_star_ set.
        if (!piece.empty()) p.pieces_.emplace_back(piece);
        if (star == std::string_view::npos) break;
        start = star + 1;
    }
    return p;
}

bool LabelPattern::matches(std::string_view label) const {
    // compile refuses an empty glob, so having no runs means it was all stars.
    if (pieces_.empty()) return leading_star_ || label.empty();
    std::size_t pos = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const std::string& piece = pieces_[i];
        bool first = i == 0, last = i + 1 == pieces_.size();
        if (first && !leading_star_) {
            if (label.substr(0, piece.size()) != piece) return false;
            pos = piece.size();
            if (last && !trailing_star_) return pos == label.size();
            continue;
        }
        if (last && !trailing_star_) {
            // The final run sits at the end; it must not overlap what came before.
            if (label.size() < pos + piece.size()) return false;
            return label.substr(label.size() - piece.size()) == piece;
        }
        // Leftmost match of each middle run leaves the most room for the rest.
        std::size_t found = label.find(piece, pos);
        if (found == std::string_view::npos) return false;
        pos = found + piece.size();
    }
    return true;
}

}  // namespace qm::host
