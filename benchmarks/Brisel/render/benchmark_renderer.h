#pragma once

#include <benchmark_device.h>

#include <Brisel/core/aspect.h>
#include <Brisel/core/aspect_engine.h>
#include <Brisel/gui/render/renderer.h>

#include <VelFoundation/core_application.h>

#include <memory>

namespace OkrelBenchmark {

// A renderer on lavapipe under an engine, as the application runs it; the engine only ticks when
// a benchmark sets it running.
struct BenchmarkRenderer {
    struct IdleAspect : Brisel::Aspect {
        void onTick() override { }
    };

    // A device with these features, for example multiview for passes of more than one view.
    explicit BenchmarkRenderer(const VelGpu::AdapterFeatures &features = {})
        : gpu(features)
    {
        aspect = engine.registerAspect(std::make_unique<IdleAspect>());
        renderer = aspect->addChild(std::make_unique<Brisel::Renderer>(aspect, std::move(gpu.device()),
                                                                       Brisel::AspectEngine::sharedExecutor()));
    }

    VelFoundation::CoreApplication application;
    BenchmarkDevice gpu;
    Brisel::AspectEngine engine;
    Brisel::Aspect *aspect = nullptr;
    Brisel::Renderer *renderer = nullptr;
};

} // namespace OkrelBenchmark
