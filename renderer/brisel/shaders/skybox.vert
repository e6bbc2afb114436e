#version 450
#extension GL_EXT_multiview : require

// The sky: each vertex of the sky mesh stands for the direction from the mesh's origin, drawn as
// seen from the eye's position whatever the mesh's size, halfway into the depth range so that no
// near or far plane clips it.

#include "camera.glsl"
#include "entity.glsl"

layout(location = 0) in vec3 vertexPosition;

layout(location = 0) out vec3 skyDirection;

void main()
{
    skyDirection = mat3(entity.model) * vertexPosition;
    const EyeCamera eye = camera.eyes[gl_ViewIndex];
    const vec4 clip = eye.projectionMatrix * vec4(mat3(eye.viewMatrix) * skyDirection, 1.0);
    gl_Position = vec4(clip.xy, 0.5 * clip.w, clip.w);
}
