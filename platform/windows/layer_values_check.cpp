// Every constant of the Linux layer must equal the platform's own. This file is compiled on the
// Windows builds only, where the real headers are at hand; it defines nothing.
#include "platform.h"

#define PLATFORM_VALUE(name, type, value)                                                          \
    static_assert(static_cast<type>(name) == static_cast<type>(value), #name);
#include "layer_values.inc"
#undef PLATFORM_VALUE
