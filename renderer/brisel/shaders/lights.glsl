// The scene's lights, filled by the framework at set 2: at most eight records and their count.
// Type 1 is a directional light shining along `direction`; type 0 a point light at `position` whose
// strength falls off as 1 / (parameter1 + parameter2 d + parameter3 d^2); other types give no light.
struct Light {
    vec4 color;
    vec3 direction;
    float intensity;
    int type;
    float parameter1;
    float parameter2;
    float parameter3;
    vec3 direction2;
    float angle;
    vec3 position;
    float reserved;
};

layout(set = 2, binding = 0) uniform SceneLights {
    Light lights[8];
    int lightCount;
    int reserved0;
    int reserved1;
    int reserved2;
} lights;

const int directionalLight = 1;
const int pointLight = 0;

// The light arriving at a surface point: its direction towards the light in w-less xyz and its
// colour times strength; zero strength for a light of another type.
void incomingLight(int index, vec3 surfacePosition, out vec3 towardsLight, out vec3 radiance)
{
    const Light light = lights.lights[index];
    towardsLight = vec3(0.0, 1.0, 0.0);
    radiance = vec3(0.0);
    if (light.type == directionalLight) {
        const float length2 = dot(light.direction, light.direction);
        if (length2 > 0.0) {
            towardsLight = -light.direction * inversesqrt(length2);
            radiance = light.color.rgb * light.intensity;
        }
    } else if (light.type == pointLight) {
        const vec3 offset = light.position - surfacePosition;
        const float distance = length(offset);
        const float falloff = light.parameter1 + light.parameter2 * distance + light.parameter3 * distance * distance;
        if (distance > 0.0 && falloff > 0.0) {
            towardsLight = offset / distance;
            radiance = light.color.rgb * light.intensity / falloff;
        }
    }
}
