// The line colour, its outer tenth of the half-width fading to transparent; needs lineData and a
// noperspective lineCenter input in pixels.
vec4 fadedLineColor(vec2 fragmentPosition, vec2 center)
{
    const float halfWidth = lineData.thickness * 0.5;
    const float distanceToCenter = length(fragmentPosition - center);
    return mix(lineData.color, vec4(lineData.color.rgb, 0.0),
               smoothstep(0.9 * halfWidth, halfWidth, min(halfWidth, distanceToCenter)));
}
