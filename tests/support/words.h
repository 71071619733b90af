// What a build's failure says, in the current language, as the front ends put it.
#pragma once

#include <string>

#include "common/failure.h"
#include "i18n/catalogue.h"
#include "render/build_result.h"

namespace brelvik::testing {

inline std::string words(const Failure& failure) {
    return i18n::tr(failure);
}

inline std::string why(const render::BuildResult& result) {
    return words(result.failure);
}

}  // namespace brelvik::testing
