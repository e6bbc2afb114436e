#version 450
#extension GL_EXT_multiview : require

// A glossy surface lit by one key light of its own and reflecting an equirectangular environment.
// The material block (set 3, binding 0, 96 bytes), one vector each:
//   keyLight      xyz: world direction towards the key light; w: its strength
//   reflectance   rgb: share of the environment reflected when looking straight at the surface
//   diffuse       rgb: colour lit by the key light (times the colour image); w: its strength
//   ambient       rgb: colour shown without light (times the colour image)
//   highlight     rgb: colour of the key light's highlight; w: its strength (exponent 16 x keyLight.w)
//   environment   x: how far the reflection grows towards 1 at grazing angles (Fresnel weight);
//                 y: brightness of the environment; z: exponent applied to the environment colour
// Images at set 4: 0 the environment, 1 the colour (its alpha is the output alpha), 2 the normal
// map (tangent space, flat = (0.5, 0.5, 1)).

#include "camera.glsl"
#include "equirectangular.glsl"
#include "surface_frame.glsl"

layout(set = 3, binding = 0) uniform GlossyMaterial {
    vec4 keyLight;
    vec4 reflectance;
    vec4 diffuse;
    vec4 ambient;
    vec4 highlight;
    vec4 environment;
} material;

layout(set = 4, binding = 0) uniform sampler2D environmentTexture;
layout(set = 4, binding = 1) uniform sampler2D colorTexture;
layout(set = 4, binding = 2) uniform sampler2D normalTexture;

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec2 texCoord;

layout(location = 0) out vec4 fragColor;

vec3 safeNormalize(vec3 v, vec3 fallback)
{
    const float length2 = dot(v, v);
    return length2 > 1e-20 ? v * inversesqrt(length2) : fallback;
}

void main()
{
    const vec4 surfaceColor = texture(colorTexture, texCoord);
    const vec3 eyePosition = camera.eyes[gl_ViewIndex].inverseViewMatrix[3].xyz;
    const vec3 towardsEye = safeNormalize(eyePosition - worldPosition, vec3(0.0, 0.0, 1.0));

    vec3 normal = safeNormalize(worldNormal, towardsEye);
    const vec3 mapped = texture(normalTexture, texCoord).xyz * 2.0 - 1.0;
    mat3 frame;
    if (tangentFrame(normal, worldPosition, texCoord, frame))
        normal = safeNormalize(frame * mapped, normal);

    const vec3 towardsLight = safeNormalize(material.keyLight.xyz, vec3(0.0, 1.0, 0.0));
    const float lambert = max(dot(normal, towardsLight), 0.0);
    const vec3 halfway = safeNormalize(towardsLight + towardsEye, normal);
    const float exponent = max(16.0 * material.keyLight.w, 1.0);
    const float shine = lambert > 0.0 ? pow(max(dot(normal, halfway), 0.0), exponent) : 0.0;

    const float facing = clamp(dot(normal, towardsEye), 0.0, 1.0);
    const vec3 fresnel = mix(material.reflectance.rgb, vec3(1.0),
                             material.environment.x * pow(1.0 - facing, 5.0));
    const vec3 reflected = reflect(-towardsEye, normal);
    const vec3 environment = pow(texture(environmentTexture, equirectangularCoordinate(reflected)).rgb,
                                 vec3(max(material.environment.z, 0.0)))
            * material.environment.y;

    vec3 color = material.ambient.rgb * surfaceColor.rgb;
    color += material.diffuse.rgb * material.diffuse.w * material.keyLight.w * lambert * surfaceColor.rgb;
    color += material.highlight.rgb * material.highlight.w * shine;
    color += fresnel * environment;
    fragColor = vec4(clamp(color, 0.0, 1.0), surfaceColor.a);
}
