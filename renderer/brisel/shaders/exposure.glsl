// The picture controls of the Phong materials: the colour is multiplied by 2^evGain, then its
// distance from mid-grey by 2 contrast, so that evGain 0 with contrast 0.5 leaves it unchanged,
// contrast 0 gives flat grey and contrast 1 doubles every difference from grey.
vec3 applyExposureAndContrast(vec3 color, float evGain, float contrast)
{
    const vec3 exposed = color * exp2(evGain);
    return clamp((exposed - 0.5) * (2.0 * contrast) + 0.5, 0.0, 1.0);
}
