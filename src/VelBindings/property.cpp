#include <VelBindings/property.h>

namespace VelBindings {

// The one definition of what property.h declares extern for every other file.
VEL_BINDINGS_COMMON_PROPERTIES()
template class Signal<>;

} // namespace VelBindings
