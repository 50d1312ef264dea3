#include "monitor/throughput_sampler.h"

#include <thread>

#include "common/diagnostic_log.h"

double raw_kbps(std::uint64_t before, std::uint64_t after, double interval_s) {
    if (after < before || interval_s <= 0.0) return 0.0;
    return static_cast<double>(after - before) / interval_s / 1024.0;
}

double blend_ema(const std::optional<double>& previous, double kbps, double alpha) {
    return previous ? alpha * kbps + (1.0 - alpha) * *previous : kbps;
}

void precision_pulse_loop(SamplerContext& ctx) {
    const auto sleep = [&](double seconds) {
        const std::chrono::duration<double> d(seconds);
        if (ctx.sleep)
            ctx.sleep(d);
        else
            std::this_thread::sleep_for(d);
    };
    sleep(ctx.sample_interval);
    while (ctx.running) {
        if (!ctx.monitoring) {
            sleep(0.2);
            continue;
        }
        try {
            const std::uint64_t b1 = ctx.counter->read();
            sleep(ctx.sample_interval);
            const std::uint64_t b2 = ctx.counter->read();
            // Read after the sleep: a slider move during it applies to this very sample.
            const double kbps = raw_kbps(b1, b2, ctx.sample_interval);
            ctx.ema_value = blend_ema(ctx.ema_value, kbps, ctx.smoothing_alpha);
            if (ctx.running) ctx.deliver(kbps, *ctx.ema_value);
        } catch (...) {
            diag_log().error("Sampler error");
            ctx.log("Sampler error: " + current_exception_message());
            sleep(0.5);
        }
    }
}
