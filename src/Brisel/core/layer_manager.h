#pragma once

#include <VelFoundation/object.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Brisel {

// Names the 32 bits of the layer masks that entities and render phases carry. A name keeps the
// index at which it was registered.
class LayerManager : public VelFoundation::Object
{
public:
    static constexpr std::size_t maxLayers = 32;

    LayerManager();
    ~LayerManager() override;

    // False once 32 names are registered (even for one of them); true for a name already known.
    bool addLayer(const std::string &name);
    // One bit per listed name; throws std::out_of_range for a name that was never registered.
    uint32_t layerMask(const std::vector<std::string> &names) const;

    const std::vector<std::string> &layerNames() const { return m_names; }

private:
    std::vector<std::string> m_names;
    std::unordered_map<std::string, uint32_t> m_index;
};

} // namespace Brisel
