// Vertex stage with HLSL semantics, compiled with the semantic decorations kept.
struct VertexInput {
    float3 position : POSITION;
    float2 texCoord : TEXCOORD0;
};
struct VertexOutput {
    float4 position : SV_Position;
    float2 texCoord : TEXCOORD0;
};
VertexOutput main(VertexInput input)
{
    VertexOutput output;
    output.position = float4(input.position, 1.0);
    output.texCoord = input.texCoord;
    return output;
}
