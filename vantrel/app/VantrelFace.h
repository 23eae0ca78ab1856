#pragma once

#include "aiclients/Registry.h"
#include "meter/app/AppFace.h"

#include <memory>

namespace orvello::vantrel
{

/** The mastering desk's face record: the product Vantrel by Mirrowen, its window sizes and shell
    flags, the desk screen, the text face as start hook, the logo and the credits. Adds the desk's
    words to the shared phrase book and installs the lookup through which the mastering texts are
    said in the chosen language. The screen factory offers the AI clients to each desk it makes
    when `registry` is not empty. The web flag is left off. */
meter::AppFace vantrelFace (std::shared_ptr<const mcpclients::Registry> registry);

} // namespace orvello::vantrel
