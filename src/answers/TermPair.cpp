/*
 * English is the fallback in each case, so it must be set.
 */
#include "answers/TermPair.h"

namespace zorvcore {

WString termString(const TermPair& term, std::uint32_t languageIndex) {
    return WString(languageIndex == 1 && term.russian ? term.russian : term.english);
}

}  // namespace zorvcore
