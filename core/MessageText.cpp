/*
 * Formats quoted lists of names and counted nouns for log messages.
 */
#include "core/MessageText.h"

namespace orvek::trelm::core {

std::string quoted(const std::vector<std::string>& texts, std::size_t most) {
    // With texts a, b, c and most 2, named is 2 and more is 1, giving "'a', 'b' and 1 more". With
    // most 0 the result is just "3 more".
    const std::size_t named = texts.size() > most ? most : texts.size();
    const std::size_t more = texts.size() - named;
    std::string text;
    for (std::size_t i = 0; i < named; ++i) {
        const bool last = i + 1 == named && more == 0;
        text += (i == 0 ? "" : last ? " and " : ", ") + ("'" + texts[i] + "'");
    }
    if (more > 0) text += (named == 0 ? "" : " and ") + std::to_string(more) + " more";
    return text;
}

std::string counted(std::size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace orvek::trelm::core
