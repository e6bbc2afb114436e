/*
 * Turns index and vertex data into child buffers of the mesh and passes on the change signals of
 * whichever buffers it currently points to. Setting either buffer property leads to a handler that
 * drops the old connections, connects the new buffers and then announces the change.
 */
#include "mesh.h"

#include "buffer.h"

#include <cstring>
#include <memory>

namespace Brisel {

Mesh::Mesh()
{
    const auto announce = [this] { changed.emit(this); };
    vertexFormat.valueChanged.connect(announce);
    vertexBufferOffsets.valueChanged.connect(announce);
    boundingData.valueChanged.connect(announce);
    vertexBuffers.valueChanged.connect([this](const std::vector<Buffer *> &buffers) { forwardBufferChange(buffers); });
    indexBuffer.valueChanged.connect([this](Buffer *buffer) { onIndexBufferChanged(buffer); });
}

Mesh::~Mesh()
{
    aboutToBeDestroyed.emit(this);
    // The buffers may outlive the mesh (or die with it as its children): nothing may reach it later.
    for (VelBindings::ConnectionHandle &connection : vertexBufferConnections)
        connection.disconnect();
    indexBufferConnection.disconnect();
}

void Mesh::createIndexBuffer(const std::vector<uint32_t> &indices)
{
    std::vector<uint8_t> bytes(indices.size() * sizeof(uint32_t));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(bytes.data(), indices.data(), bytes.size());
    Buffer *buffer = addChild(std::make_unique<PresetBuffer<1, 2, 64>>(std::move(bytes)));
    indexBuffer.set(buffer);
}

void Mesh::createVertexBuffers(const std::vector<std::vector<uint8_t>> &buffers)
{
    std::vector<Buffer *> created;
    created.reserve(buffers.size());
    for (const std::vector<uint8_t> &bytes : buffers)
        created.push_back(addChild(std::make_unique<PresetBuffer<1, 2, 128>>(bytes)));
    // Stored only when the list is complete, so listeners get one change instead of one per
    // buffer.
    vertexBuffers.set(std::move(created));
}

void Mesh::forwardBufferChange(const std::vector<Buffer *> &buffers)
{
    // Without this, buffers no longer in the list would keep announcing changes through this mesh.
    for (VelBindings::ConnectionHandle &connection : vertexBufferConnections)
        connection.disconnect();
    vertexBufferConnections.clear();
    for (Buffer *buffer : buffers)
        vertexBufferConnections.push_back(buffer->changed.connect([this] { changed.emit(this); }));
    changed.emit(this);
}

void Mesh::onIndexBufferChanged(Buffer *buffer)
{
    indexBufferConnection.disconnect();
    if (buffer)
        indexBufferConnection = buffer->changed.connect([this] { changed.emit(this); });
    changed.emit(this);
}

} // namespace Brisel
