#include <Brisel/core/layer_manager.h>

#include <stdexcept>

namespace Brisel {

LayerManager::LayerManager() = default;

LayerManager::~LayerManager() = default;

bool LayerManager::addLayer(const std::string &name)
{
    if (m_names.size() >= maxLayers)
        return false;
    if (m_index.contains(name))
        return true;
    m_index.emplace(name, static_cast<uint32_t>(m_names.size()));
    m_names.push_back(name);
    return true;
}

uint32_t LayerManager::layerMask(const std::vector<std::string> &names) const
{
    uint32_t mask = 0;
    for (const std::string &name : names) {
        const auto it = m_index.find(name);
        // The text is fixed here rather than left to the standard library, whose wording differs
        // between implementations.
        if (it == m_index.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        mask |= uint32_t(1) << (it->second & 31u);
    }
    return mask;
}

} // namespace Brisel
