// Vertex stage of the Phong pairs: world position and normal for the fragment stage's lighting.
// Both eyes are drawn in one multiview pass.
#include "camera.glsl"
#include "entity.glsl"

layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec3 vertexNormal;
#ifdef PHONG_TEXTURED
// The model loader writes three components; the image takes the first two.
layout(location = 2) in vec3 vertexTexCoord;
layout(location = 2) out vec2 texCoord;
#endif

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;

void main()
{
    const vec4 world = entity.model * vec4(vertexPosition, 1.0);
    worldPosition = world.xyz;
    // Exact for rotations and uniform scales, which is what entities carry: models have their
    // transforms baked into the vertices, the ball cursor is scaled uniformly.
    worldNormal = mat3(entity.model) * vertexNormal;
#ifdef PHONG_TEXTURED
    texCoord = vertexTexCoord.xy;
#endif
    gl_Position = camera.eyes[gl_ViewIndex].viewProjectionMatrix * world;
}
