#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "monitor/rx_counter.h"

// Raw rate in KB/s (1 KB = 1024 bytes) of a sample: 0.0 when the counter went backwards.
// The divisor is the nominal interval, never a measured one.
double raw_kbps(std::uint64_t before, std::uint64_t after, double interval_s);

// The exponential moving average after one more sample; the first sample is taken as it is.
double blend_ema(const std::optional<double>& previous, double kbps, double alpha);

// What the sampler shares with the window. The window owns every field; the sampler reads the
// atomics and is the only writer of `ema_value`.
struct SamplerContext {
    const std::atomic<bool>& running;
    const std::atomic<bool>& monitoring;
    const std::atomic<double>& sample_interval;
    const std::atomic<double>& smoothing_alpha;
    std::optional<double>& ema_value;
    std::shared_ptr<RxByteCounter> counter;
    std::function<void(double kbps_raw, double kbps_smoothed)> deliver;
    std::function<void(const std::string&)> log;
    std::function<void(std::chrono::duration<double>)> sleep;  // real sleep when empty
};

// The sampling loop: one sample per interval while monitoring, idle polling otherwise; returns
// once `running` is false.
void precision_pulse_loop(SamplerContext& ctx);
