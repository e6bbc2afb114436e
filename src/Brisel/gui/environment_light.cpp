/*
 * Folds changes of the entity and both textures into one changed signal, and announces destruction
 * while the members still exist.
 */
#include "environment_light.h"

namespace Brisel {

EnvironmentLight::EnvironmentLight()
{
    const auto announce = [this] { changed.emit(this); };
    entity.valueChanged.connect(announce);
    irradianceTexture.valueChanged.connect(announce);
    specularTexture.valueChanged.connect(announce);
}

EnvironmentLight::~EnvironmentLight()
{
    aboutToBeDestroyed.emit(this);
}

} // namespace Brisel
