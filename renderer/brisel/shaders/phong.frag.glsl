// Fragment stage of the Phong pairs: ambient, then diffuse and specular of every scene light, then
// the exposure gain and contrast of the material block.
//
// The material block (set 3, binding 0, 64 bytes):
//   ambient, diffuse, specular  colours (alpha of diffuse is the output alpha)
//   shininess                   specular exponent; values below 1 count as 1
//   hasTexture                  1: the diffuse colour is multiplied by the texture at set 4,
//                               binding 0 (only the textured pair has one)
//   evGain, contrast            picture controls, see exposure.glsl
// The masked pair (PHONG_MASKED) discards fragments whose alpha is below the alpha of ambient.
// A fragment whose normal is zero (degenerate geometry, a cursor scaled to nothing) is drawn unlit:
// ambient plus diffuse colour, so that no NaN reaches the target.
#include "camera.glsl"
#include "exposure.glsl"
#include "lights.glsl"

layout(set = 3, binding = 0) uniform PhongMaterial {
    vec4 ambient;
    vec4 diffuse;
    vec4 specular;
    float shininess;
    uint hasTexture;
    float evGain;
    float contrast;
} material;

#ifdef PHONG_TEXTURED
layout(set = 4, binding = 0) uniform sampler2D diffuseTexture;
layout(location = 2) in vec2 texCoord;
#endif

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;

layout(location = 0) out vec4 fragColor;

void main()
{
    vec4 diffuse = material.diffuse;
#ifdef PHONG_TEXTURED
    if (material.hasTexture != 0u)
        diffuse *= texture(diffuseTexture, texCoord);
#endif
#ifdef PHONG_MASKED
    if (diffuse.a < material.ambient.a)
        discard;
    diffuse.a = 1.0;
#endif
    vec3 color = material.ambient.rgb;
    const float normalLength2 = dot(worldNormal, worldNormal);
    if (normalLength2 > 1e-20) {
        const vec3 normal = worldNormal * inversesqrt(normalLength2);
        const vec3 eyePosition = camera.eyes[gl_ViewIndex].inverseViewMatrix[3].xyz;
        const vec3 toEye = eyePosition - worldPosition;
        const vec3 towardsEye = toEye * inversesqrt(max(dot(toEye, toEye), 1e-20));
        const float exponent = max(material.shininess, 1.0);
        const int count = clamp(lights.lightCount, 0, 8);
        for (int i = 0; i < count; ++i) {
            vec3 towardsLight;
            vec3 radiance;
            incomingLight(i, worldPosition, towardsLight, radiance);
            const float lambert = dot(normal, towardsLight);
            if (lambert <= 0.0)
                continue;
            const vec3 reflected = reflect(-towardsLight, normal);
            const float highlight = pow(max(dot(reflected, towardsEye), 0.0), exponent);
            color += radiance * (diffuse.rgb * lambert + material.specular.rgb * highlight);
        }
    } else {
        color += diffuse.rgb;
    }
    fragColor = vec4(applyExposureAndContrast(color, material.evGain, material.contrast), diffuse.a);
}
