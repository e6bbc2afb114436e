/*
 * Connects the entity and every light property to one changed signal, so a listener needs a single
 * connection; setting several properties in a row announces each change separately.
 */
#include "light.h"

namespace Brisel {

Light::Light()
{
    const auto announce = [this] { changed.emit(this); };
    entity.valueChanged.connect(announce);
    type.valueChanged.connect(announce);
    color.valueChanged.connect(announce);
    intensity.valueChanged.connect(announce);
    direction.valueChanged.connect(announce);
    parameter1.valueChanged.connect(announce);
    parameter2.valueChanged.connect(announce);
    parameter3.valueChanged.connect(announce);
    direction2.valueChanged.connect(announce);
    angle.valueChanged.connect(announce);
}

Light::~Light()
{
    aboutToBeDestroyed.emit(this);
}

} // namespace Brisel
